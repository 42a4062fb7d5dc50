/*
 * Tests the file-history copies made before edits, and moves to the trash. history_folder_name
 * turns a task id into one safe name inside the history. history_copy_name builds
 * "<second>-<name>", inserts " (n)" before the extension, and cuts to a byte limit on UTF-8
 * boundaries. backup_file_history writes under the local data folder's file-history/<task>, never
 * over or through an existing entry. The BackupFailures group uses PlanGuard to inject a failed
 * copy or rename, checking that an edit stops when its copy cannot be made and that copies still
 * land when rename cannot refuse to replace.
 */
#include "files/backups.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "common/fault_injection.h"
#include "common/text.h"
#include "files/fs_write.h"
#include "files/remote_files.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::TempDir;
using mirval::testing::write_test_file;

// Path separators, Windows-reserved characters and controls each become "_". An empty name or "."
// becomes "_", and ".." becomes "__", so no result can mean the current or parent folder. Invalid
// bytes become U+FFFD, and a 400-byte id is cut to at most NAME_MAX.
TEST(HistoryNames, FolderNameStaysOneNameInsideTheHistory) {
  struct Case {
    const char* name;
    std::string subfolder;
    std::string want;
  };
  const Case cases[] = {
      {"manual", "manual", "manual"},
      {"task_id", "7f9c-12", "7f9c-12"},
      {"empty", "", "_"},
      {"dot", ".", "_"},
      {"dot_dot", "..", "__"},
      {"separators", "../../etc", ".._.._etc"},
      {"windows_specials", "a:b\\c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"controls", "a\nb\x7F", "a_b_"},
      {"bad_bytes", "x\xFF", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(history_folder_name(c.subfolder), c.want);
  }
  EXPECT_LE(history_folder_name(std::string(400, 'z')).size(), static_cast<std::size_t>(NAME_MAX));
}

// Copy 1 takes no suffix, and later copies add " (n)" before the extension. A dot file like
// ".bashrc" has no extension. With max 12, "100-" and ".txt" use 8 bytes and leave 4 for the stem,
// giving "abcd". A 60-byte extension counts as none, so the whole name is cut to 16 bytes: "a."
// plus 14 x's.
TEST(HistoryNames, CopyNamesAreNumberedAndShortenedKeepingTheExtension) {
  struct Case {
    const char* name;
    std::string file;
    int number;
    std::size_t max;
    std::string want;
  };
  const std::string accents(60, 'x');
  const Case cases[] = {
      {"first", "report.txt", 1, 255, "100-report.txt"},
      {"second", "report.txt", 2, 255, "100-report (2).txt"},
      {"no_extension", "Makefile", 3, 255, "100-Makefile (3)"},
      {"dot_file", ".bashrc", 2, 255, "100-.bashrc (2)"},
      {"cut_before_extension", "abcdefghij.txt", 1, 12, "100-abcd.txt"},
      {"cut_with_number", "abcdefghij.txt", 2, 16, "100-abcd (2).txt"},
      // "é" is two bytes: the cut never splits it.
      {"cut_at_character_boundary", "\xC3\xA9\xC3\xA9\xC3\xA9.md", 1, 10, "100-\xC3\xA9.md"},
      {"long_extension_is_no_extension", "a." + accents, 1, 20, "100-a." + accents.substr(0, 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = history_copy_name(100, c.file, c.number, c.max);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(got.size(), c.max);
    EXPECT_TRUE(is_valid_utf8(got));
  }
}

// copy() names a file in task-1's history, and ts() is the current clock second in decimal, the
// prefix of copies made now. checked() records a failed resolve as a test failure and returns an
// empty entry.
class Backups : public FilesTest {
 protected:
  std::string copy(std::string_view name) {
    return join_path(t.local_file("file-history/task-1"), name);
  }
  std::string ts() { return std::to_string(t.clock().unix_seconds()); }
  CheckedEntry checked(const std::string& path) {
    auto entry = resolve_authorized_entry(app(), path);
    EXPECT_TRUE(entry) << entry.error().message;
    return entry ? *entry : CheckedEntry{};
  }
};

// Both copies fall in the same second, so the second one takes " (2)" instead of replacing the
// first.
TEST_F(Backups, CopiesNeverReplaceEachOther) {
  write_test_file(at("a.txt"), "v1");
  ASSERT_TRUE(backup_file_history(app(), "task-1", at("a.txt")));
  write_test_file(at("a.txt"), "v2");
  ASSERT_TRUE(backup_file_history(app(), "task-1", at("a.txt")));
  EXPECT_EQ(read_test_file(copy(ts() + "-a.txt")), "v1");
  EXPECT_EQ(read_test_file(copy(ts() + "-a (2).txt")), "v2");
}

// A link at the first copy's name points outside the history. The backup must neither create the
// link's target nor reuse the name, so it writes "(2)".
TEST_F(Backups, APlantedLinkInTheHistoryIsNeverWrittenThrough) {
  TempDir outside;
  write_test_file(at("a.txt"), "v1");
  ASSERT_TRUE(create_dirs(t.local_file("file-history/task-1")));
  ASSERT_EQ(::symlink(outside.file("victim").c_str(), copy(ts() + "-a.txt").c_str()), 0);
  ASSERT_TRUE(backup_file_history(app(), "task-1", at("a.txt")));
  EXPECT_FALSE(path_exists(outside.file("victim")));
  EXPECT_EQ(read_test_file(copy(ts() + "-a (2).txt")), "v1");
}

// 10 bytes, then 120 two-byte "é", then ".txt", makes 254 bytes. Adding the second prefix pushes
// past 255, so the copy's name is cut while keeping ".txt" and whole characters.
TEST_F(Backups, AVeryLongNameIsShortenedToFit) {
  std::string valid;
  for (int i = 0; i < 120; ++i) valid += "\xC3\xA9";
  const std::string file_name = std::string(10, 'n') + valid + ".txt";  // 254 bytes
  write_test_file(at(file_name), "long");
  ASSERT_TRUE(backup_file_history(app(), "task-1", at(file_name)));
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(t.local_file("file-history/task-1")))
    names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_LE(names[0].size(), 255u);
  EXPECT_TRUE(names[0].ends_with(".txt"));
  EXPECT_TRUE(is_valid_utf8(names[0]));
  EXPECT_EQ(read_test_file(copy(names[0])), "long");
}

// A folder is refused with the EISDIR message, and no copy is made.
TEST_F(Backups, NoCopyOfAFolderNorWithoutTheLocalDataFolder) {
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0755), 0);
  auto folder = backup_file_history(app(), "task-1", at("dir"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "backup failed: Is a directory (os error 21)");
  EXPECT_FALSE(path_exists(copy(ts() + "-dir")));
  write_test_file(at("a.txt"), "v1");
  platform().headless_folders().local = std::nullopt;
  // The program folders are resolved again so the removed local data folder takes effect. The
  // backup then succeeds with false, writing nothing, not even a relative "file-history".
  state->program = ProgramFolders::resolve(app());
  auto nowhere = backup_file_history(app(), "task-1", at("a.txt"));
  ASSERT_TRUE(nowhere) << nowhere.error().message;
  EXPECT_FALSE(*nowhere);
  EXPECT_FALSE(path_exists("file-history"));
}

// The task id's separators are replaced, so the copy stays one level below file-history.
TEST_F(Backups, TheTaskIdCannotLeaveTheHistoryFolder) {
  write_test_file(at("a.txt"), "v1");
  ASSERT_TRUE(backup_file_history(app(), "../../escape", at("a.txt")));
  EXPECT_TRUE(path_exists(t.local_file("file-history/.._.._escape/" + ts() + "-a.txt")));
}

// A failed trash call reports "recycle failed" and leaves the file as it was. A second file with
// the same name lands in the trash as "a.txt.2", beside the first.
TEST_F(Backups, TrashMovesTheEntryOrLeavesIt) {
  write_test_file(at("a.txt"), "keep me");
  platform().recorder.fail("trash.move_to_trash", "no trash");
  auto failed = delete_to_recycle_bin(app(), checked(at("a.txt")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "recycle failed");
  EXPECT_EQ(read_test_file(at("a.txt")), "keep me");
  platform().recorder.unfail("trash.move_to_trash");
  ASSERT_TRUE(delete_to_recycle_bin(app(), checked(at("a.txt"))));
  EXPECT_FALSE(path_exists(at("a.txt")));
  write_test_file(at("a.txt"), "second");
  ASSERT_TRUE(delete_to_recycle_bin(app(), checked(at("a.txt"))));
  const std::string trash = platform().headless_trash().trash_dir();
  EXPECT_EQ(read_test_file(join_path(trash, "a.txt")), "keep me");
  EXPECT_EQ(read_test_file(join_path(trash, "a.txt.2")), "second");
}

}  // namespace
}  // namespace mirval::files

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::write_test_file;

// Installs a fault plan for one scope and removes it in the destructor. An ASSERT that returns
// early from that scope still clears the plan.
struct PlanGuard {
  explicit PlanGuard(FaultPlan plan) { set_fault_plan(plan); }
  ~PlanGuard() { set_fault_plan(std::nullopt); }
};

class BackupFailures : public FilesTest {
 protected:
  // The 1 MiB content makes a partial write or truncation easy to detect.
  BackupFailures() { write_test_file(at("big.txt"), std::string(1 << 20, 'b')); }
  // Lists the names of all regular files under file-history, sorted. Errors go to ec, so a missing
  // folder gives an empty list instead of throwing.
  std::vector<std::string> history_files() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(t.local_file("file-history"), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string ts() { return std::to_string(t.clock().unix_seconds()); }
};

// A full disk, met while the copy is written: the edit does not run, whatever it would write.
TEST_F(BackupFailures, AnEditWhoseCopyCannotBeMadeLeavesTheFileWhole) {
  // With big.txt in session_edits, the page's edit runs without asking for a token.
  state->session_edits.set({at("big.txt")});
  struct Case {
    const char* name;
    std::function<Result<json>()> edit;
  };
  const Case cases[] = {
      {"page", [&] { return fs_edit(app(), at("big.txt"), "", ""); }},
      {"remote",
       [&] {
         return run_file_action(app(), "t1", "edit", {{"path", at("big.txt")}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The plan fails a copy with ENOSPC. The error must surface from the edit itself, so the
      // content is left untouched.
      PlanGuard full(FaultPlan{FileOp::Copy, 1, ENOSPC});
      EXPECT_EQ(error_of(c.edit()), "backup failed: No space left on device (os error 28)");
    }
    // The file is unchanged, no partial copy stays in the history, and the failed edit is logged
    // with ok false.
    EXPECT_EQ(read_test_file(at("big.txt")), std::string(1 << 20, 'b'));
    EXPECT_TRUE(history_files().empty());
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (json{{"action", "edit"},
                                  {"detail", at("big.txt")},
                                  {"ok", false},
                                  {"ts", t.clock().unix_seconds()}}));
  }
}

// NFS and other file systems answer RENAME_NOREPLACE with EINVAL or ENOSYS; the copy must
// still be made, and still never replace an earlier one.
TEST_F(BackupFailures, CopiesAreMadeWhereRenamesCannotRefuseToReplace) {
  for (int error : {EINVAL, ENOSYS}) {
    SCOPED_TRACE(error);
    // An earlier copy already holds the first name, so the fallback must not replace it.
    write_test_file(t.local_file("file-history/t1/" + ts() + "-big.txt"), "an earlier copy");
    {
      // The injected rename error stands for a file system that rejects the no-replace rename. The
      // backup must still succeed and pick "(2)".
      PlanGuard no_noreplace(FaultPlan{FileOp::Rename, 1, error});
      auto r = backup_file_history(app(), "t1", at("big.txt"));
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_TRUE(*r);
    }
    EXPECT_EQ(read_test_file(t.local_file("file-history/t1/" + ts() + "-big.txt")),
              "an earlier copy");
    EXPECT_EQ(read_test_file(t.local_file("file-history/t1/" + ts() + "-big (2).txt")),
              std::string(1 << 20, 'b'));
    EXPECT_EQ(history_files(),
              (std::vector<std::string>{ts() + "-big (2).txt", ts() + "-big.txt"}));
    // The history is emptied so the next block sees a free first name.
    std::filesystem::remove_all(t.local_file("file-history"));
    // A name that is free is taken by the fallback itself.
    {
      PlanGuard no_noreplace(FaultPlan{FileOp::Rename, 1, error});
      ASSERT_TRUE(backup_file_history(app(), "t1", at("big.txt")));
    }
    EXPECT_EQ(history_files(), std::vector<std::string>{ts() + "-big.txt"});
    std::filesystem::remove_all(t.local_file("file-history"));
  }
}

// The program's data folder reached through a symbolic link, as a dotfile manager or a /home
// reached through /var/home leave it: every edit still finds its copy there.
TEST_F(BackupFailures, EditsKeepTheirCopiesWhenTheDataFolderIsReachedThroughALink) {
  // The local data folder is moved aside and replaced by a relative symlink to it.
  const std::string base = t.local_dir().substr(0, t.local_dir().rfind("/local/"));
  ASSERT_EQ(::rename((base + "/local").c_str(), (base + "/local-real").c_str()), 0);
  ASSERT_EQ(::symlink("local-real", (base + "/local").c_str()), 0);
  // As the next start resolves it.
  state->program = ProgramFolders::resolve(app());
  state->session_edits.set({at("big.txt")});
  // The page edit copies the 1 MiB content into "manual" and writes "page edit". The assistant's
  // edit then copies "page edit" into t1 and writes "x". Both copies are read back through the
  // real folder.
  ASSERT_TRUE(fs_edit(app(), at("big.txt"), "page edit", ""));
  ASSERT_TRUE(run_file_action(app(), "t1", "edit", {{"path", at("big.txt")}, {"content", "x"}}));
  const std::string history = base + "/local-real/com.mirval.desktop/file-history";
  EXPECT_EQ(read_test_file(history + "/manual/" + ts() + "-big.txt"), std::string(1 << 20, 'b'));
  EXPECT_EQ(read_test_file(history + "/t1/" + ts() + "-big.txt"), "page edit");
  EXPECT_EQ(read_test_file(at("big.txt")), "x");
}

}  // namespace
}  // namespace mirval::files
