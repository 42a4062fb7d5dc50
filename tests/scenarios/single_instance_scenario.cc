// One running program per user: later starts hand over to it, or end, but never run beside it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

sockaddr_un address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  return addr;
}

// A process that holds the instance lock and socket but never answers (its UI thread stuck):
// a later start ends with a reason and a non-zero status, and writes no state of its own.
TEST(Scenario, LaterStartAgainstAnInstanceThatNeverAnswersEndsWithoutRunning) {
  ProgramRun run;
  const std::string base = run.home() + "/run/com.mirval.desktop";
  const int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = address_of(base + ".sock");
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  EXPECT_EQ(run.launch_again({"--goto", run.demo().web_origin() + "/chat"}), 1);
  EXPECT_NE(run.second_start_log().find("already running"), std::string::npos)
      << run.second_start_log();
  EXPECT_FALSE(std::filesystem::exists(run.data_dir() + "/device_id"));
  EXPECT_FALSE(
      std::filesystem::exists(run.home() + "/config/com.mirval.desktop/.window-state.json"));
  EXPECT_FALSE(std::filesystem::exists(run.data_dir() + "/cache_rev"));
  ::close(listener);
  ::close(lock);
}

// Many connections to the instance socket that never say anything, more than the program has
// descriptors for: it stays idle and answering, and a real later start still hands over.
TEST(Scenario, SilentConnectionsToTheInstanceSocketDoNotStopTheHandOver) {
  ProgramRun run;
  const std::string origin = run.demo().web_origin();
  run.demo().serve_page_at("/chat/9");
  // The program runs with the descriptor limit desktops commonly give; this test needs more.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit desktop = saved;
  desktop.rlim_cur = std::min<rlim_t>(1024, saved.rlim_cur);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &desktop), 0);
  // A still page of the web app, so the window has nothing to draw meanwhile.
  const bool started = run.start({"--goto", origin + "/chat"});
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(started);
  ASSERT_TRUE(run.wait_for_page(origin + "/chat", false)) << "the web app never loaded";
  rlimit wide = saved;
  wide.rlim_cur = saved.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &wide), 0);

  const sockaddr_un addr = address_of(run.home() + "/run/com.mirval.desktop.sock");
  std::vector<int> silent;
  // A program that stopped taking connections leaves later ones waiting in its queue; once that
  // is full, a connection is refused at once (EAGAIN), and tried again a little later.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (silent.size() < 2000 && std::chrono::steady_clock::now() < give_up) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      silent.push_back(fd);
      continue;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(silent.size(), 2000u);

  // While they sit, the UI thread is idle.
  const double before = run.ui_thread_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double spent = run.ui_thread_cpu_seconds() - before;
  EXPECT_LT(spent, 1.0) << "the UI thread was busy for " << spent << " s of 3 s";

  EXPECT_EQ(run.launch_again({"--goto", origin + "/chat/9"}), 0) << run.second_start_log();
  EXPECT_TRUE(run.wait_for_page(origin + "/chat/9", false)) << "the handed-over page did not open";
  EXPECT_TRUE(run.running());
  for (int fd : silent) ::close(fd);
}

}  // namespace
}  // namespace mirval::scenarios
