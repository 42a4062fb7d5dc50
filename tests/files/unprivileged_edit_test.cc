// Edits as an ordinary user meets them: a file the user may not write, and another user's file
// in a folder they share. Root may write anything, so each edit runs as an unprivileged user.

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "files/fs_write.h"
#include "files/remote_files.h"
#include "files_fixture.h"
#include "support/unprivileged.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::Unprivileged;
using mirval::testing::write_test_file;

struct Editor {
  const char* name;
  std::function<Result<json>(App&, const std::string& path)> edit;
  std::string history;  // the folder of its copies in "file-history"
};

const Editor EDITORS[] = {
    {"page", [](App& app, const std::string& path) { return fs_edit(app, path, "edited", ""); },
     "manual"},
    {"remote",
     [](App& app, const std::string& path) {
       return run_file_action(app, "task-1", "edit", {{"path", path}, {"content", "edited"}});
     },
     "task-1"},
};

class UnprivilegedEdit : public FilesTest, public ::testing::WithParamInterface<Editor> {
 protected:
  void SetUp() override {
    state->session_edits.set({at("shared/theirs.txt"), at("mine/readonly.txt")});
    write_test_file(at("mine/readonly.txt"), "read only");
    write_test_file(at("shared/theirs.txt"), "their text");
    // Everything is the user's but the shared folder's file, which stays root's.
    const std::string base = t.local_dir().substr(0, t.local_dir().rfind("/local/"));
    Unprivileged::give(base);
    Unprivileged::give(folder.path());
    ASSERT_EQ(::chown(at("shared").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(at("shared/theirs.txt").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(at("shared").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(at("shared/theirs.txt").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(at("mine/readonly.txt").c_str(), 0444), 0);
  }

  // The edit's answer, given by the unprivileged child; skips where there is no such child.
  std::string edit_as_user(const std::string& path) {
    auto answer = Unprivileged::run([&] {
      // A temporary folder inside one the user cannot enter proves nothing either way.
      if (::access(root.c_str(), W_OK | X_OK) != 0) return std::string("skip");
      auto r = GetParam().edit(app(), path);
      return r ? std::string("ok") : r.error().message;
    });
    if (!answer) {
      ADD_FAILURE() << answer.error().message;
      return {};
    }
    return *answer;
  }

  std::vector<std::string> copies() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(
             t.local_file("file-history/" + GetParam().history), ec))
      out.push_back(read_test_file(e.path().string()));
    return out;
  }

  static struct stat details(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }
};

TEST_P(UnprivilegedEdit, AFileTheUserMayNotWriteIsLeftAlone) {
  const std::string answer = edit_as_user(at("mine/readonly.txt"));
  if (answer == "skip") GTEST_SKIP() << "the unprivileged user cannot reach the temporary folder";
  EXPECT_EQ(answer, "Permission denied (os error 13)");
  EXPECT_EQ(read_test_file(at("mine/readonly.txt")), "read only");
  EXPECT_EQ(details(at("mine/readonly.txt")).st_mode & 07777, 0444u);
  EXPECT_TRUE(copies().empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_P(UnprivilegedEdit, AnotherUsersFileIsWrittenInPlaceAfterTheCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can prepare another user's file";
  const struct stat before = details(at("shared/theirs.txt"));
  const std::string answer = edit_as_user(at("shared/theirs.txt"));
  if (answer == "skip") GTEST_SKIP() << "the unprivileged user cannot reach the temporary folder";
  EXPECT_EQ(answer, "ok");
  EXPECT_EQ(read_test_file(at("shared/theirs.txt")), "edited");
  const struct stat after = details(at("shared/theirs.txt"));
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_gid, 0u);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  EXPECT_EQ(copies(), std::vector<std::string>{"their text"});
  EXPECT_EQ(logged_actions(), std::vector<std::string>{"edit"});
}

INSTANTIATE_TEST_SUITE_P(Editors, UnprivilegedEdit, ::testing::ValuesIn(EDITORS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::files
