// The program's web processes, seen from outside as anyone on the machine could see them.

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "gui/program_driver.h"
#include "gui/web_processes.h"
#include "platform/local_origin.h"

namespace mirval::testing {
namespace {

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";

std::string status_field(int pid, const std::string& field) {
  std::istringstream status(proc_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      std::string value = line.substr(field.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  return "";
}

std::string link_target(const std::string& path) {
  char buffer[256] = {};
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// Every web process of the program has a mount namespace of its
// own, in which the user's key, the program's sealed session and its key file do not exist,
// while this process reads them through the same /proc.
TEST(GuiWebSandbox, NoWebProcessSeesTheUsersFiles) {
  std::vector<std::string> secrets;
  ProgramService service;
  service.before_start = [&](const std::string& home) {
    secrets = {home + "/.ssh/id_ed25519", home + "/data/com.mirval.desktop/token.bin",
               home + "/data/com.mirval.desktop/data_protection.key"};
    ASSERT_TRUE(create_dirs(home + "/.ssh"));
    ASSERT_TRUE(create_dirs(home + "/data/com.mirval.desktop"));
    for (const auto& path : secrets) ASSERT_TRUE(write_file(path, "secret"));
  };
  run_program({}, service, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::vector<int> pids = web_processes();
    ASSERT_FALSE(pids.empty());
    for (const int pid : pids) {
      SCOPED_TRACE("web process " + std::to_string(pid));
      const std::string proc = "/proc/" + std::to_string(pid);
      for (const char* ns : {"mnt", "pid", "net"})
        EXPECT_NE(link_target(proc + "/ns/" + ns), link_target(std::string("/proc/self/ns/") + ns))
            << ns;
      EXPECT_EQ(status_field(pid, "NoNewPrivs"), "1");
      EXPECT_EQ(status_field(pid, "Seccomp"), "2");
      for (const auto& path : secrets) {
        EXPECT_TRUE(path_exists("/proc/self/root" + path)) << path;
        EXPECT_FALSE(path_exists(proc + "/root" + path)) << path;
      }
    }
  });
}

}  // namespace
}  // namespace mirval::testing
