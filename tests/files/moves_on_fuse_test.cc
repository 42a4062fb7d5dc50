// Moves on a FUSE mount that the test makes (bindfs), whose file system answers a rename that
// must not replace with EINVAL, as NFS, sshfs, GVFS and ntfs-3g mounts do: the page's and the
// assistant's moves go through, an approval is spent only on a move that is made, and nothing is
// ever replaced.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/safe_fs.h"
#include "files/fs_write.h"
#include "files/remote_files.h"
#include "files_fixture.h"
#include "support/test_mounts.h"

namespace mirval::files {
namespace {

using mirval::testing::BindfsMount;
using mirval::testing::read_test_file;
using mirval::testing::TempDir;
using mirval::testing::write_test_file;

// The authorized folder holds "fuse", where a folder of its own is seen through bindfs.
class MovesOnFuse : public FilesTest {
 protected:
  void SetUp() override {
    if (auto entered = mirval::testing::enter_private_mounts(); !entered)
      GTEST_SKIP() << entered.error().message;
    mount_point = at("fuse");
    ASSERT_TRUE(create_dirs(mount_point));
    auto mounted = BindfsMount::mount(backing.path(), mount_point);
    if (!mounted) GTEST_SKIP() << "no FUSE mount here: " << mounted.error().message;
    fuse = std::move(*mounted);
  }
  void TearDown() override { fuse.reset(); }

  std::string on_fuse(std::string_view name) const { return join_path(mount_point, name); }
  Result<json> remote(std::string_view action, const json& args) {
    return run_file_action(app(), "task-1", action, args);
  }

  TempDir backing;
  std::string mount_point;
  std::unique_ptr<BindfsMount> fuse;
};

// What the moves below stand on: if bindfs gains the flag, they no longer show the fallback.
TEST_F(MovesOnFuse, TheMountHasNoRenameNoReplace) {
  write_test_file(on_fuse("a"), "a");
  EXPECT_NE(
      ::renameat2(AT_FDCWD, on_fuse("a").c_str(), AT_FDCWD, on_fuse("b").c_str(), RENAME_NOREPLACE),
      0);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(MovesOnFuse, PageAndAssistantMovesGoThrough) {
  write_test_file(on_fuse("page.txt"), "page");
  write_test_file(on_fuse("page-dir/inner.txt"), "page inner");
  write_test_file(on_fuse("task.txt"), "task");
  write_test_file(on_fuse("task-dir/inner.txt"), "task inner");
  ASSERT_TRUE(create_dirs(on_fuse("into")));

  struct Move {
    const char* from;
    const char* to;
  };
  for (const Move m : {Move{"page.txt", "into/page.txt"}, Move{"page-dir", "into/page-dir"}}) {
    SCOPED_TRACE(m.from);
    const std::string token = grant("move", on_fuse(m.from), on_fuse(m.to));
    EXPECT_EQ(error_of(fs_move(app(), on_fuse(m.from), on_fuse(m.to), token)), "<ok: null>");
    // Used up by the move that was made.
    EXPECT_EQ(error_of(fs_move(app(), on_fuse(m.to), on_fuse(m.from), token)), "approval required");
  }
  for (const Move m : {Move{"task.txt", "into/task.txt"}, Move{"task-dir", "into/task-dir"}}) {
    SCOPED_TRACE(m.from);
    EXPECT_EQ(error_of(remote("move", {{"path", on_fuse(m.from)}, {"dst", on_fuse(m.to)}})),
              "<ok: {}>");
  }
  EXPECT_EQ(read_test_file(on_fuse("into/page.txt")), "page");
  EXPECT_EQ(read_test_file(on_fuse("into/page-dir/inner.txt")), "page inner");
  EXPECT_EQ(read_test_file(on_fuse("into/task.txt")), "task");
  EXPECT_EQ(read_test_file(on_fuse("into/task-dir/inner.txt")), "task inner");
  for (const char* gone : {"page.txt", "page-dir", "task.txt", "task-dir"})
    EXPECT_FALSE(entry_exists(on_fuse(gone))) << gone;
  // A moved file keeps one name: the fallback leaves no second link behind.
  struct stat st {};
  ASSERT_EQ(::lstat(on_fuse("into/page.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(logged_actions(), (std::vector<std::string>{"approval:move", "move", "approval:move",
                                                        "move", "move", "move"}));
}

// The rename itself refuses to replace, whatever another program put at the destination after
// the commands' own check, and leaves both entries as they were.
TEST_F(MovesOnFuse, NothingIsEverReplaced) {
  write_test_file(on_fuse("a.txt"), "a");
  write_test_file(on_fuse("dir/inner.txt"), "inner");
  write_test_file(on_fuse("taken.txt"), "taken");
  ASSERT_TRUE(create_dirs(on_fuse("empty")));
  ASSERT_EQ(::symlink("nowhere", on_fuse("dangling").c_str()), 0);
  for (const char* from : {"a.txt", "dir"}) {
    for (const char* to : {"taken.txt", "empty", "dangling"}) {
      SCOPED_TRACE(std::string(from) + " onto " + to);
      auto moved = rename_no_replace(on_fuse(from), on_fuse(to));
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().os_code, EEXIST);
    }
  }
  EXPECT_EQ(read_test_file(on_fuse("a.txt")), "a");
  EXPECT_EQ(read_test_file(on_fuse("dir/inner.txt")), "inner");
  EXPECT_EQ(read_test_file(on_fuse("taken.txt")), "taken");
  EXPECT_TRUE(std::filesystem::is_empty(on_fuse("empty")));
  char target[16] = {};
  EXPECT_EQ(::readlink(on_fuse("dangling").c_str(), target, sizeof target - 1), 7);
  EXPECT_STREQ(target, "nowhere");

  // The page's move onto an existing entry stops at its check and keeps the token.
  const std::string token = grant("move", on_fuse("a.txt"), on_fuse("taken.txt"));
  EXPECT_EQ(error_of(fs_move(app(), on_fuse("a.txt"), on_fuse("taken.txt"), token)), "exists");
  EXPECT_EQ(error_of(remote("move", {{"path", on_fuse("a.txt")}, {"dst", on_fuse("empty")}})),
            "exists");
  EXPECT_EQ(read_test_file(on_fuse("taken.txt")), "taken");
}

}  // namespace
}  // namespace mirval::files
