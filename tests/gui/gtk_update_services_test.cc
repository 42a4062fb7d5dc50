// The backend's update services: an installer passes its check only with the publisher's
// minisign signature, and the launcher starts a program from its argument vector, without a
// shell and without waiting.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_factories.h"
#include "support/minisign_signer.h"

namespace mirval::platform::gtk {
namespace {

// A descriptor the test holds open without close-on-exec: the started program must not get it
// (the program ends right after the start, and whatever it held must go with it).
constexpr int HELD_FD = 57;

class GtkUpdateServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirval-update-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_TRUE(made);
    dir = made;
  }
  void TearDown() override {
    if (::fcntl(HELD_FD, F_GETFD) != -1) ::close(HELD_FD);
  }

  // An executable script that waits for "go" beside it, then writes each argument it got as
  // "[arg]" on a line, and "inherited" when it has descriptor 57 (HELD_FD), to "out" beside it.
  std::string write_probe() {
    static constexpr std::string_view SCRIPT = R"(#!/bin/sh
d=$(dirname "$0")
while [ ! -e "$d/go" ]; do sleep 0.05; done
{ for a in "$@"; do printf '[%s]\n' "$a"; done
  if [ -e /proc/$$/fd/57 ]; then echo inherited; fi
} > "$d/out.part" && mv "$d/out.part" "$d/out"
)";
    const std::string path = dir + "/installer.sh";
    EXPECT_TRUE(write_file(path, SCRIPT, 0700));
    return path;
  }

  // The probe's output once it appears, or none after a bound.
  std::optional<std::string> wait_for_output() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (auto out = read_file(dir + "/out")) return *out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  std::string dir;
};

TEST_F(GtkUpdateServicesTest, AnInstallerPassesOnlyWithThePublishersSignature) {
  const std::string path = write_probe();
  mirval::testing::MinisignSigner publisher(dir);
  ASSERT_FALSE(publisher.key_line().empty());
  auto signature = publisher.sign(path);
  ASSERT_TRUE(signature) << signature.error().message;
  auto verifier = make_gtk_installer_verifier();
  EXPECT_TRUE(verifier->can_pass());
  EXPECT_TRUE(verifier->verify(path, *signature, publisher.key_line()));
  EXPECT_FALSE(verifier->verify(path, "", publisher.key_line()));
  EXPECT_FALSE(verifier->verify(path, *signature, "MIRVAL"));
}

TEST_F(GtkUpdateServicesTest, LauncherPassesTheArgumentsAsTheyAreAndDoesNotWait) {
  const std::string program = write_probe();
  const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::dup2(held, HELD_FD), HELD_FD);
  ::close(held);

  // Text a shell would expand, split or run stays one argument each.
  auto started = make_gtk_process_launcher()->spawn_detached(
      program, {"/S", "/R", "a b", "$(touch " + dir + "/ran)", "*", "x;y", ""});
  ASSERT_TRUE(started) << started.error().message;
  // The start returned while the program still waits for its go.
  EXPECT_FALSE(path_exists(dir + "/out"));

  ASSERT_TRUE(write_file(dir + "/go", ""));
  auto out = wait_for_output();
  ASSERT_TRUE(out) << "the started program never wrote its arguments";
  EXPECT_EQ(*out, "[/S]\n[/R]\n[a b]\n[$(touch " + dir + "/ran)]\n[*]\n[x;y]\n[]\n");
  EXPECT_FALSE(path_exists(dir + "/ran"));
}

TEST_F(GtkUpdateServicesTest, AProgramThatCannotStartIsAnError) {
  const std::string not_executable = dir + "/plain.exe";
  ASSERT_TRUE(write_file(not_executable, "MZ", 0600));
  for (const std::string& program : {not_executable, dir + "/missing.exe"}) {
    SCOPED_TRACE(program);
    auto started = make_gtk_process_launcher()->spawn_detached(program, {"/S", "/R"});
    ASSERT_FALSE(started);
    EXPECT_FALSE(started.error().message.empty());
  }
}

}  // namespace
}  // namespace mirval::platform::gtk
