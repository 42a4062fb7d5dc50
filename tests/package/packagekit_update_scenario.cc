// The installed program updated by the system's package manager: packagekit_update.sh runs the
// real packagekitd and polkitd on a system bus of its own, with a local repository that holds
// the package's next version, and the program, run by an ordinary user, finds that version,
// offers it in its update window and has "Update now" install it, then restarts into it.

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "scenarios/program_run.h"
#include "scenarios/update_page.h"

namespace mirval::scenarios {
namespace {

constexpr const char* INSTALLED = "/usr/bin/mirval";
constexpr int MAIN_WIDTH = 1100, MAIN_HEIGHT = 780;

// The version dpkg has installed of the program's package, or empty.
std::string installed_version() {
  FILE* out = ::popen("dpkg-query -W -f='${Version}' mirval-desktop 2>/dev/null", "r");
  if (!out) return {};
  std::string version;
  char buffer[128];
  while (::fgets(buffer, sizeof buffer, out)) version += buffer;
  ::pclose(out);
  return version;
}

TEST(InstalledPackage, UpdatesThroughThePackageManager) {
  const char* next = std::getenv("MIRVAL_TEST_NEXT_VERSION");
  ASSERT_TRUE(next && *next) << "run through packagekit_update.sh";
  ASSERT_TRUE(std::filesystem::exists(INSTALLED)) << "the package is not installed";
  ASSERT_NE(installed_version(), next) << "the next version is installed already";
  ProgramRun run;
  run.use_binary(INSTALLED);
  run.run_unprivileged();
  ASSERT_TRUE(run.start());
  const std::string log = run.data_dir() + "/update.log";
  const auto update_log = [&] { return read_file(log).value_or("(no update log)"); };
  ASSERT_TRUE(run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT)) << "no main window";

  // A packaged install asks the package manager, whose refreshed lists hold the next version.
  ASSERT_TRUE(wait_until([&] { return update_log().find("store check") != std::string::npos; }))
      << "the program never asked the package manager";
  ASSERT_NE(update_log().find("store check: 1 update(s)"), std::string::npos) << update_log();
  auto window = run.wait_for_window(UPDATE_WIDTH, UPDATE_HEIGHT);
  ASSERT_TRUE(window) << "no update window";
  ASSERT_TRUE(wait_for_update_buttons(run, *window))
      << "the update page never showed its two buttons";
  run.click(*window, UPDATE_WIDTH, UPDATE_HEIGHT, UPDATE_BUTTON_X, UPDATE_INSTALL_Y);

  // Handed to the package manager, which may take its time, the window goes.
  EXPECT_TRUE(run.wait_for_window_gone(UPDATE_WIDTH, UPDATE_HEIGHT));
  ASSERT_TRUE(wait_until([&] { return update_log().find("store install") != std::string::npos; }))
      << "the install never ended; the update log:\n"
      << update_log();
  EXPECT_NE(update_log().find("store install finished: true"), std::string::npos) << update_log();
  EXPECT_EQ(installed_version(), next);
  // Replaced underneath it, the running program goes on, its main window where it was.
  EXPECT_TRUE(run.running());
  EXPECT_TRUE(run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT, std::chrono::seconds(1)));

  // It says so, and its default button starts the new binary in the old one's place: the
  // program comes back and its first check finds nothing newer to install.
  std::optional<ShownWindow> box;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& window : run.windows()) {
      if (window.width != MAIN_WIDTH || window.height != MAIN_HEIGHT) box = window;
    }
    return box.has_value();
  })) << "no message after the install";
  run.press(*box, "Return");
  ASSERT_TRUE(wait_until([&] {
    return update_log().find("store check: no update") != std::string::npos;
  })) << "the program did not start again; the update log:\n"
      << update_log();
  EXPECT_TRUE(run.running());
  EXPECT_TRUE(run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT));
}

}  // namespace
}  // namespace mirval::scenarios
