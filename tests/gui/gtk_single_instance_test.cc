#include "platform/gtk/gtk_single_instance.h"

#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {
namespace {

std::string temp_dir(mode_t mode) {
  char pattern[] = "/tmp/mirval-si-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  ::chmod(dir.c_str(), mode);
  return dir;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = temp_dir(0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    identity.app_id = "com.mirval.test";
  }
  std::string runtime;
  GtkIdentity identity;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsArgumentsToTheRunningOne) {
  GtkEventLoop loop;
  std::vector<std::string> got_args;
  std::string got_cwd;
  auto first = make_gtk_single_instance(identity, loop);
  auto role = first->acquire({"mirval"}, "/", [&](const auto& args, const std::string& cwd) {
    got_args = args;
    got_cwd = cwd;
    loop.exit(0);
  });
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, InstanceRole::Primary);

  Result<InstanceRole> second_role = Error("not run");
  std::thread second([&] {
    GtkIdentity other;
    other.app_id = identity.app_id;
    auto later = make_gtk_single_instance(other, loop);
    second_role = later->acquire({"mirval", "--goto", "https://a.example/x y"}, "/work",
                                 [](const auto&, const std::string&) {});
  });
  EXPECT_EQ(loop.run(), 0);
  second.join();
  ASSERT_TRUE(second_role);
  EXPECT_EQ(*second_role, InstanceRole::Secondary);
  EXPECT_EQ(got_args, (std::vector<std::string>{"mirval", "--goto", "https://a.example/x y"}));
  EXPECT_EQ(got_cwd, "/work");
  // The socket is only the user's.
  struct stat st {};
  ASSERT_EQ(::stat((runtime + "/com.mirval.test.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, SocketLeftByAnInstanceThatDiedIsReplaced) {
  // A socket nobody listens on, as a crashed instance leaves it.
  const std::string path = runtime + "/com.mirval.test.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  GtkEventLoop loop;
  auto first = make_gtk_single_instance(identity, loop);
  auto role = first->acquire({"mirval"}, "/", [](const auto&, const std::string&) {});
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, InstanceRole::Primary);
}

TEST(InstanceDir, RuntimeDirOfTheUserIsUsed) {
  const std::string runtime = temp_dir(0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(*instance_dir("com.mirval.test", temp_dir(0755)), runtime);
}

TEST(InstanceDir, UnsafeRuntimeDirFallsBackToAPrivateFolder) {
  const std::string tmp = temp_dir(0755);
  for (const char* runtime : {"", "relative/dir", "/nonexistent-dir"}) {
    SCOPED_TRACE(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    auto dir = instance_dir("com.mirval.test", tmp);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, tmp + "/com.mirval.test-" + std::to_string(::getuid()));
  }
  ::setenv("XDG_RUNTIME_DIR", temp_dir(0755).c_str(), 1);
  auto dir = instance_dir("com.mirval.test", tmp);
  ASSERT_TRUE(dir);
  struct stat st {};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceDir, FallbackFolderThatIsNotPrivateIsRefused) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string name = "com.mirval.test-" + std::to_string(::getuid());
  {
    // Another user may have made it first, or left it open.
    const std::string tmp = temp_dir(0755);
    ASSERT_EQ(::mkdir((tmp + "/" + name).c_str(), 0755), 0);
    ::chmod((tmp + "/" + name).c_str(), 0755);
    EXPECT_FALSE(instance_dir("com.mirval.test", tmp));
  }
  {
    // A link pointing somewhere else.
    const std::string tmp = temp_dir(0755);
    ASSERT_EQ(::symlink(temp_dir(0700).c_str(), (tmp + "/" + name).c_str()), 0);
    EXPECT_FALSE(instance_dir("com.mirval.test", tmp));
  }
}

TEST(HandOver, RoundTripsAndRejectsOtherShapes) {
  const std::string encoded = encode_hand_over({"mirval", "mirval://x", "\xE2\x80\xA8"}, "/w");
  ASSERT_GE(encoded.size(), 4u);
  const std::size_t length = (std::size_t(static_cast<unsigned char>(encoded[0])) << 24) |
                             (std::size_t(static_cast<unsigned char>(encoded[1])) << 16) |
                             (std::size_t(static_cast<unsigned char>(encoded[2])) << 8) |
                             std::size_t(static_cast<unsigned char>(encoded[3]));
  EXPECT_EQ(length, encoded.size() - 4);
  auto decoded = decode_hand_over(std::string_view(encoded).substr(4));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"mirval", "mirval://x", "\xE2\x80\xA8"}));
  EXPECT_EQ(decoded->cwd, "/w");

  // Well formed but for a member nested far too deeply, within the size a message may have.
  const std::string deep = R"({"args":[],"cwd":"/","x":)" + std::string(400'000, '[') +
                           std::string(400'000, ']') + "}";
  ASSERT_LE(deep.size(), MAX_HAND_OVER);
  for (const std::string& bad : {std::string("[]"), std::string("{\"args\":[1],\"cwd\":\"/\"}"),
                                  std::string("{\"args\":[]}"),
                                  std::string("{\"args\":\"x\",\"cwd\":\"/\"}"),
                                  std::string("not json"), deep}) {
    SCOPED_TRACE(bad.substr(0, 40));
    EXPECT_FALSE(decode_hand_over(bad));
  }
}

}  // namespace
}  // namespace mirval::platform::gtk
