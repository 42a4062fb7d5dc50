// Help and the version from a terminal: printed without a desktop, and never handed to a
// running instance.
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

struct Printed {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program with `args` with no display, no Wayland compositor and no session bus, as
// from a text console or an ssh session.
Printed run_without_display(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
      ::unsetenv(name);
    std::vector<char*> argv = {const_cast<char*>(MIRVAL_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(MIRVAL_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Printed printed;
  auto drain = [](int fd, std::string& into) {
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) into.append(buffer.data(), n);
    ::close(fd);
  };
  drain(out[0], printed.out);
  drain(err[0], printed.err);
  int status = 0;
  ::waitpid(pid, &status, 0);
  printed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return printed;
}

TEST(Scenario, HelpAndVersionPrintWithoutADisplay) {
  for (const char* option : {"--version", "-v"}) {
    SCOPED_TRACE(option);
    const Printed p = run_without_display({option});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "MIRVAL 1.2.53\n");
    EXPECT_EQ(p.err, "");
  }
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Printed p = run_without_display({option});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("--goto URL"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("--minimized"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("mirval://"), std::string::npos) << p.out;
  }
}

// With an instance running, --version answers from the new process and hands nothing over: the
// running window keeps its page. An unknown option is named, and the start still hands over.
TEST(Scenario, HelpAndVersionNeverReachTheRunningInstance) {
  ProgramRun run;
  const std::string origin = run.demo().web_origin();
  run.demo().serve_page_at("/chat/2");
  ASSERT_TRUE(run.start({"--goto", origin + "/chat"}));
  ASSERT_TRUE(run.wait_for_page(origin + "/chat", false)) << "the web app never loaded";

  EXPECT_EQ(run.launch_again({"--version", "--goto", origin + "/other"}), 0);
  EXPECT_NE(run.second_start_log().find("MIRVAL 1.2.53\n"), std::string::npos)
      << run.second_start_log();
  EXPECT_EQ(run.launch_again({"--help"}), 0);
  EXPECT_NE(run.second_start_log().find("--goto URL"), std::string::npos);
  EXPECT_TRUE(run.requests_to("/other").empty()) << "a --version start was handed over";

  EXPECT_EQ(run.launch_again({"--no-such-option", "--goto", origin + "/chat/2"}), 0);
  EXPECT_NE(run.second_start_log().find("MIRVAL: Unknown option --no-such-option"),
            std::string::npos)
      << run.second_start_log();
  EXPECT_TRUE(run.wait_for_page(origin + "/chat/2", false)) << "the unknown option stopped the hand-over";
  EXPECT_TRUE(run.running());
}

}  // namespace
}  // namespace mirval::scenarios
