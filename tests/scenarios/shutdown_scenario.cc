// The program ends cleanly when the desktop asks it to (a termination or interrupt signal, as at
// the end of a session), keeping its window state for the next start.
#include <signal.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "gui/desktop_peer.h"
#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

constexpr int MAIN_WIDTH = 1100, MAIN_HEIGHT = 780;

std::string window_state_file(const ProgramRun& run) {
  return run.home() + "/config/com.mirval.desktop/.window-state.json";
}

TEST(Scenario, TerminationAndInterruptEndTheProgramWithItsStateSaved) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ProgramRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT)) << "no main window";
    ASSERT_FALSE(std::filesystem::exists(window_state_file(run)));
    run.send_signal(signal);
    EXPECT_EQ(run.wait_for_end(), 0);
    auto saved = read_file(window_state_file(run));
    ASSERT_TRUE(saved) << "no window state saved";
    auto state = parse_json(*saved);
    ASSERT_TRUE(state && state->contains("main")) << *saved;
    EXPECT_EQ((*state)["main"].value("visible", false), true);
    EXPECT_EQ((*state)["main"].value("width", 0), MAIN_WIDTH);
  }
}

// Closed to the tray, then ended by the desktop: the autostart's "--minimized" start stays in
// the tray. The desktop has a window manager and a system tray, as one with a tray does.
TEST(Scenario, ClosedToTheTrayAndTerminatedStartsMinimizedInTheTray) {
  testing::DesktopPeer wm(testing::window_manager(), testing::WINDOW_MANAGER_SELECTION);
  ASSERT_TRUE(wm.running());
  testing::DesktopPeer tray(testing::system_tray(), testing::SYSTEM_TRAY_SELECTION);
  ASSERT_TRUE(tray.running());
  ProgramRun run;
  ASSERT_TRUE(run.start());
  auto main = run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT);
  ASSERT_TRUE(main) << "no main window";
  run.close(*main);
  ASSERT_TRUE(run.wait_for_window_gone(MAIN_WIDTH, MAIN_HEIGHT)) << "the window did not hide";
  EXPECT_TRUE(run.running());
  run.send_signal(SIGTERM);
  ASSERT_EQ(run.wait_for_end(), 0);

  // The next start is over its window step once it has written the cache revision again.
  const std::string cache_rev = run.data_dir() + "/cache_rev";
  std::filesystem::remove(cache_rev);
  ASSERT_TRUE(run.start({"--minimized"}));
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(cache_rev); })) << "no setup";
  EXPECT_FALSE(run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT, std::chrono::seconds(3)))
      << "the main window showed";
  EXPECT_TRUE(run.running());
}

}  // namespace
}  // namespace mirval::scenarios
