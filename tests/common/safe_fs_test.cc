/*
 * Checks the file-system helpers against a fixture folder holding a file, a folder, links to each,
 * and a link dangling into a second temporary folder. The cases assert four things. Opening and
 * creating never follow a link or take an existing name. Renames never replace an entry, even when
 * the flag is refused and the fallback runs under injected faults. Replacing and overwriting take
 * regular files only and keep mode and owner. Bounded reads stop one byte past their limit.
 * Failures are checked by the errno kept in Error::os_code or by the exact message.
 */
#include "common/safe_fs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "common/fault_injection.h"
#include "common/file_io.h"
#include "support/test_app.h"

namespace mirval {
namespace {

using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// A temporary folder under its canonical name, with a file, a folder and links planted in it.
class SafeFs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resolved path keeps any link above the temporary folder from making the nofollow calls
    // refuse root itself.
    root = *canonical_path(tmp.path());
    write_test_file(at("file.txt"), "old content");
    ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
    write_test_file(at("dir/inner.txt"), "inner");
    ASSERT_EQ(::symlink(at("file.txt").c_str(), at("link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink(at("dir").c_str(), at("link-to-dir").c_str()), 0);
    // The target "planted" is never created here. Tests later check that it still does not exist,
    // which shows no call wrote through the link.
    ASSERT_EQ(::symlink(outside.file("planted").c_str(), at("dangling").c_str()), 0);
  }
  std::string at(std::string_view name) const { return join_path(root, name); }
  // The errno carried by the Error, compared against the expected code.
  static int code(const Error& e) { return e.os_code; }

  TempDir tmp;
  TempDir outside;
  std::string root;
};

TEST_F(SafeFs, OpenDirRefusesALinkAnywhereInThePath) {
  EXPECT_TRUE(open_dir_nofollow(at("dir")).has_value());
  // "/" has no link in it, so it opens.
  EXPECT_TRUE(open_dir_nofollow("/").has_value());
  auto through_link = open_dir_nofollow(at("link-to-dir"));
  ASSERT_FALSE(through_link);
  // A link as the last component is reported as ENOTDIR.
  EXPECT_EQ(code(through_link.error()), ENOTDIR);
  EXPECT_FALSE(open_dir_nofollow(at("link-to-dir/sub")));
  EXPECT_FALSE(open_dir_nofollow(at("file.txt")));
  EXPECT_FALSE(open_dir_nofollow(at("missing")));
  // The constructor with a length keeps the embedded NUL. The path must be refused rather than cut
  // at the NUL to "/tmp".
  EXPECT_FALSE(open_dir_nofollow(std::string("/tmp\0/x", 7)));
}

TEST_F(SafeFs, CreateExclusiveNeverReplacesNorFollowsALink) {
  struct Case {
    const char* name;
    std::string path;
    int want_errno;  // 0: created
  };
  // Both link cases fail with EEXIST whether the target exists or not, because the link's own name
  // is taken.
  const Case cases[] = {
      {"new_name", at("new.txt"), 0},
      {"existing_file", at("file.txt"), EEXIST},
      {"existing_folder", at("dir"), EEXIST},
      {"link_to_file", at("link-to-file"), EEXIST},
      {"dangling_link", at("dangling"), EEXIST},
      {"through_link_to_folder", at("link-to-dir/new.txt"), ENOTDIR},
      {"missing_parent", at("nowhere/new.txt"), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = create_file_exclusive(c.path, "fresh");
    if (c.want_errno == 0) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(read_test_file(c.path), "fresh");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(code(r.error()), c.want_errno) << r.error().message;
    }
  }
  // None of the failures touched file.txt, wrote through the dangling link, or created a file
  // inside dir through link-to-dir.
  EXPECT_EQ(read_test_file(at("file.txt")), "old content");
  EXPECT_FALSE(path_exists(outside.file("planted")));
  EXPECT_FALSE(path_exists(at("dir/new.txt")));
}

TEST_F(SafeFs, CreateDirNeverTakesAnExistingName) {
  ASSERT_TRUE(create_dir_exclusive(at("new-dir")));
  EXPECT_TRUE(open_dir_nofollow(at("new-dir")).has_value());
  // A file and a dangling link count as taken names for a new folder too.
  for (const char* name : {"new-dir", "file.txt", "dangling"}) {
    SCOPED_TRACE(name);
    auto r = create_dir_exclusive(at(name));
    ASSERT_FALSE(r);
    EXPECT_EQ(code(r.error()), EEXIST);
  }
  EXPECT_FALSE(path_exists(outside.file("planted")));
  auto through_link = create_dir_exclusive(at("link-to-dir/sub"));
  ASSERT_FALSE(through_link);
  EXPECT_EQ(code(through_link.error()), ENOTDIR);
}

// A write cut short by the file-size limit stands for a full disk: nothing half-written stays.
TEST_F(SafeFs, FailedWritesLeaveNoTruncatedFile) {
  const std::string big(4096, 'x');
  // Runs in a death-test child, so the file-size limit set there never reaches the rest of the
  // suite.
  auto child = [&] {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // 100 bytes against 4096 bytes of content, so each write fails part-way through.
    rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto created = create_file_exclusive(at("big.txt"), big);
    auto replaced = replace_file_atomic(at("file.txt"), big);
    // Both calls must report EFBIG, the new file must be gone, and the replaced file must still
    // hold its old text.
    bool ok = !created && created.error().os_code == EFBIG && !path_exists(at("big.txt")) &&
              !replaced && replaced.error().os_code == EFBIG &&
              read_test_file(at("file.txt")) == "old content";
    // The exit code carries the verdict. _Exit runs no destructors, so the child's copies of the
    // temporary folders are not removed.
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  // The parent sees the same outcome in the folder both processes share.
  EXPECT_EQ(read_test_file(at("file.txt")), "old content");
  EXPECT_FALSE(path_exists(at("big.txt")));
}

TEST_F(SafeFs, RenameNeverReplaces) {
  struct Case {
    const char* name;
    std::string to;
  };
  // Each destination is taken by a file, a folder or a dangling link, and each must be refused
  // with EEXIST.
  const Case cases[] = {
      {"onto_file", at("dir/inner.txt")},
      {"onto_folder", at("dir")},
      {"onto_dangling_link", at("dangling")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = rename_no_replace(at("file.txt"), c.to);
    ASSERT_FALSE(r);
    EXPECT_EQ(code(r.error()), EEXIST);
  }
  EXPECT_EQ(read_test_file(at("file.txt")), "old content");
  EXPECT_EQ(read_test_file(at("dir/inner.txt")), "inner");

  ASSERT_TRUE(rename_no_replace(at("file.txt"), at("dir/moved.txt")));
  EXPECT_EQ(read_test_file(at("dir/moved.txt")), "old content");
  EXPECT_FALSE(path_exists(at("file.txt")));
  // A folder moves with its contents.
  ASSERT_TRUE(rename_no_replace(at("dir"), at("renamed-dir")));
  EXPECT_EQ(read_test_file(at("renamed-dir/inner.txt")), "inner");
}

// NFS, FUSE mounts and ntfs-3g answer RENAME_NOREPLACE with EINVAL, ENOSYS or EOPNOTSUPP. A
// move still goes through there, by a hard link or, where nothing links, over a placeholder of its
// own, and still never replaces an entry at the destination.
TEST_F(SafeFs, RenameWithoutTheFlagStillNeverReplaces) {
  // nullopt leaves link working. Otherwise links fail with that errno, which sends the move over a
  // placeholder.
  struct Fallback {
    const char* name;
    std::optional<int> link_error;
  };
  const Fallback fallbacks[] = {
      {"hard_link", std::nullopt}, {"no_hard_links", EPERM}, {"links_unsupported", EOPNOTSUPP}};
  // Each errno a file system may answer in place of support for RENAME_NOREPLACE.
  for (int error : {EINVAL, ENOSYS, EOPNOTSUPP}) {
    for (const auto& fallback : fallbacks) {
      // Each combination works in its own subfolder, so entries left by one cannot sway the next.
      const std::string base = at(std::to_string(error) + "-" + fallback.name);
      SCOPED_TRACE(base);
      // The plans are set again before each call and cleared after it, so the faults reach only
      // the move under test and not the checks around it.
      auto plan = [&] {
        std::vector<FaultPlan> plans{{FileOp::Rename, 1, error}};
        if (fallback.link_error) plans.push_back({FileOp::Link, 1, *fallback.link_error});
        set_fault_plans(plans);
      };
      write_test_file(base + "/file", "file");
      write_test_file(base + "/folder/inner", "inner");
      // The relative target makes the link resolve to "file" inside base.
      ASSERT_EQ(::symlink("file", (base + "/link").c_str()), 0);
      write_test_file(base + "/taken", "taken");
      ASSERT_EQ(::mkdir((base + "/empty").c_str(), 0755), 0);
      ASSERT_EQ(::symlink("nowhere", (base + "/dangling").c_str()), 0);
      // All nine pairs must be refused with EEXIST. This includes pairs where a plain rename would
      // replace, such as a file onto a file or a folder onto an empty folder.
      for (const char* from : {"file", "folder", "link"}) {
        for (const char* to : {"taken", "empty", "dangling"}) {
          SCOPED_TRACE(std::string(from) + " onto " + to);
          plan();
          auto r = rename_no_replace(base + "/" + from, base + "/" + to);
          set_fault_plans({});
          ASSERT_FALSE(r);
          EXPECT_EQ(code(r.error()), EEXIST);
        }
      }
      // The destinations are untouched after all nine refusals.
      EXPECT_EQ(read_test_file(base + "/taken"), "taken");
      EXPECT_TRUE(std::filesystem::is_empty(base + "/empty"));
      EXPECT_EQ(std::filesystem::read_symlink(base + "/dangling"), "nowhere");

      // Moves to free names go through the fallback for each kind of entry.
      for (const char* from : {"file", "folder", "link"}) {
        SCOPED_TRACE(from);
        plan();
        auto r = rename_no_replace(base + "/" + from, base + "/moved-" + from);
        set_fault_plans({});
        ASSERT_TRUE(r) << r.error().message;
      }
      EXPECT_EQ(read_test_file(base + "/moved-file"), "file");
      EXPECT_EQ(read_test_file(base + "/moved-folder/inner"), "inner");
      EXPECT_EQ(std::filesystem::read_symlink(base + "/moved-link"), "file");
      // No second name, and no placeholder, is left behind.
      struct stat st {};
      ASSERT_EQ(::stat((base + "/moved-file").c_str(), &st), 0);
      // On the hard-link route the file briefly had two names. A count of 1 shows the source name
      // was removed.
      EXPECT_EQ(st.st_nlink, 1u);
      std::vector<std::string> names;
      for (auto& e : std::filesystem::directory_iterator(base))
        names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      // Exactly six names: the three moved entries and the three destinations.
      EXPECT_EQ(names, (std::vector<std::string>{"dangling", "empty", "moved-file", "moved-folder",
                                                 "moved-link", "taken"}));
    }
  }
}

TEST_F(SafeFs, RenameAcrossFileSystemsFailsWithoutCopying) {
  const char* shm = "/dev/shm";
  struct stat a {
  }, b{};
  // Skips unless /dev/shm exists and lies on a device other than root's.
  if (::stat(shm, &b) != 0 || ::stat(root.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  // The process id keeps runs at the same time from sharing the name.
  const std::string to = std::string(shm) + "/mirval-move-" + std::to_string(::getpid());
  auto r = rename_no_replace(at("file.txt"), to);
  ASSERT_FALSE(r);
  // The move reports EXDEV rather than copying. The source stays, and nothing appears at the
  // destination.
  EXPECT_EQ(code(r.error()), EXDEV);
  EXPECT_EQ(read_test_file(at("file.txt")), "old content");
  EXPECT_FALSE(path_exists(to));
}

TEST_F(SafeFs, ReplaceKeepsModeAndLeavesNoTemporaryFile) {
  ASSERT_EQ(::chmod(at("file.txt").c_str(), 0640), 0);
  // The hard link shares file.txt's inode, so it shows whether the file was rewritten or replaced.
  ASSERT_EQ(::link(at("file.txt").c_str(), at("hard-link").c_str()), 0);
  ASSERT_TRUE(replace_file_atomic(at("file.txt"), "new"));
  EXPECT_EQ(read_test_file(at("file.txt")), "new");
  struct stat st {};
  ASSERT_EQ(::stat(at("file.txt").c_str(), &st), 0);
  // The new file carries over the 0640 mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The cost of never truncating the file: a hard link keeps the old content.
  EXPECT_EQ(read_test_file(at("hard-link")), "old content");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(root)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".mirval-"));
    ++entries;
  }
  // Six entries: file.txt, dir, the three links and hard-link. A leftover temporary would make
  // seven.
  EXPECT_EQ(entries, 6);
}

TEST_F(SafeFs, ReplaceKeepsTheOwnerWhereItMaySetIt) {
  // Giving a file to another owner needs privilege.
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  ASSERT_EQ(::chown(at("file.txt").c_str(), 65534, 65534), 0);
  // 04755 includes the set-user-ID bit, which must be carried over along with owner and group.
  ASSERT_EQ(::chmod(at("file.txt").c_str(), 04755), 0);
  ASSERT_TRUE(replace_file_atomic(at("file.txt"), "new"));
  struct stat st {};
  ASSERT_EQ(::stat(at("file.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 04755u);
}

TEST_F(SafeFs, ReplaceAndOverwriteTakeRegularFilesOnly) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  // Each refusal is matched by its whole message. OS errors read as the error text followed by
  // "(os error N)", while a FIFO gets a message of its own. The link case shows the final link is
  // not followed.
  const Case cases[] = {
      {"folder", at("dir"), "Is a directory (os error 21)"},
      {"link", at("link-to-file"), "Too many levels of symbolic links (os error 40)"},
      {"fifo", at("fifo"), "not a regular file"},
      {"missing", at("missing"), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto replaced = replace_file_atomic(c.path, "x");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message, c.want);
    auto overwritten = overwrite_file_in_place(c.path, "x");
    ASSERT_FALSE(overwritten);
    EXPECT_EQ(overwritten.error().message, c.want);
  }
  // No refusal reached file.txt through link-to-file.
  EXPECT_EQ(read_test_file(at("file.txt")), "old content");
}

TEST_F(SafeFs, OverwriteInPlaceCutsToTheNewLength) {
  ASSERT_EQ(::link(at("file.txt").c_str(), at("hard-link").c_str()), 0);
  // Overwriting keeps the inode, so unlike replace_file_atomic the hard link sees the new text.
  // The new text is shorter than "old content", so the file must be cut with no tail left.
  ASSERT_TRUE(overwrite_file_in_place(at("file.txt"), "new"));
  EXPECT_EQ(read_test_file(at("file.txt")), "new");
  EXPECT_EQ(read_test_file(at("hard-link")), "new");
}

TEST_F(SafeFs, BoundedReadStopsOneBytePastTheLimit) {
  write_test_file(at("ten"), "0123456789");
  struct Case {
    const char* name;
    std::size_t limit;
    bool over;
  };
  // On a 10-byte file, a limit of 10 or 11 is not over. A limit of 9 or 0 finds a byte past it and
  // is flagged.
  const Case cases[] = {{"at_limit", 10, false},
                        {"above", 11, false},
                        {"one_over", 9, true},
                        {"zero_limit", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_regular_file(at("ten"), c.limit);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->over_limit, c.over);
    if (!c.over) {
      EXPECT_EQ(r->bytes, "0123456789");
    }
    // At most limit + 1 bytes are read, for example 10 for a limit of 9. That is enough to tell
    // "over" from "at".
    EXPECT_LE(r->bytes.size(), c.limit + 1);
  }
  write_test_file(at("empty"), "");
  // With a limit of 0, an empty file is not over, because no byte past the limit exists.
  auto empty = read_regular_file(at("empty"), 0);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->over_limit);
  EXPECT_EQ(empty->bytes, "");
}

TEST_F(SafeFs, BoundedReadRefusesWhatIsNotARegularFileWithoutBlocking) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  // Opening a FIFO with no writer for reading would block. Here it returns an error instead.
  auto fifo = read_regular_file(at("fifo"), 100);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message, "not a regular file");
  auto dir = read_regular_file(at("dir"), 100);
  ASSERT_FALSE(dir);
  EXPECT_EQ(code(dir.error()), EISDIR);
  // A device such as /dev/zero would never end, so it is refused as not a regular file.
  auto device = read_regular_file("/dev/zero", 100);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, "not a regular file");
  auto link = read_regular_file(at("link-to-file"), 100);
  ASSERT_FALSE(link);
  // The final link is not followed, so the read fails with ELOOP.
  EXPECT_EQ(code(link.error()), ELOOP);
}

TEST_F(SafeFs, EntryExistsCountsADanglingLink) {
  // entry_exists looks at the name itself, so a link whose target is missing still counts.
  EXPECT_TRUE(entry_exists(at("dangling")));
  EXPECT_TRUE(entry_exists(at("dir")));
  EXPECT_FALSE(entry_exists(at("missing")));
}

}  // namespace
}  // namespace mirval
