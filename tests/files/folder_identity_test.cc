// A stored folder is known by its (device, inode) as well as by its path: a path that leads
// elsewhere at the next start no longer grants anything.

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "files/activity_log.h"
#include "files/files_state.h"
#include "files/fs_folders.h"
#include "files/fs_read.h"
#include "files/remote_files.h"
#include "support/test_app.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::TempDir;
using mirval::testing::write_test_file;

// One run of the program over the same state folders: made at start, gone at its end.
class ProgramRun {
 public:
  explicit ProgramRun(const TempDir& state_base) {
    auto& folders = t.platform().headless_folders();
    folders.roaming = state_base.file("roaming");
    folders.local = state_base.file("local");
    state = load_files_state(t.app());
    t.app().manage(state);
  }
  App& app() { return t.app(); }
  std::vector<std::string> listed() {
    return fs_list_folders(app())->get<std::vector<std::string>>();
  }

  mirval::testing::TestApp t;
  std::shared_ptr<FilesState> state;
};

std::string error_of(const Result<json>& r) {
  return r ? "<ok: " + dump_json(*r) + ">" : r.error().message;
}

class StoredFolderIdentity : public ::testing::Test {
 protected:
  StoredFolderIdentity() {
    docs = *canonical_path(home.path()) + "/Docs";
    EXPECT_EQ(::mkdir(docs.c_str(), 0700), 0);
    write_test_file(docs + "/notes.txt", "mine");
  }
  std::string local_file(std::string_view name) {
    return join_path(state_base.file("local/com.mirval.desktop"), name);
  }
  void authorize(ProgramRun& run, const std::string& folder) {
    run.t.platform().headless_dialogs().answer_folder(folder);
    auto r = fs_authorize_folder(run.app(), std::nullopt);
    ASSERT_TRUE(r) << r.error().message;
  }
  // What a stopped program cannot see: the folder swapped for a link to the root.
  void replace_docs_with_link_to_root() {
    std::filesystem::remove_all(docs);
    ASSERT_EQ(::symlink("/", docs.c_str()), 0);
  }
  void expect_root_unreachable(ProgramRun& run) {
    ASSERT_TRUE(path_exists("/etc/hostname"));
    const std::string through = docs + "/etc/hostname";
    EXPECT_EQ(error_of(fs_read(run.app(), through)), "outside authorized folders");
    EXPECT_EQ(error_of(run_file_action(run.app(), "t1", "read", {{"path", through}})),
              "outside authorized folders");
    EXPECT_EQ(error_of(run_file_action(run.app(), "t1", "list", {{"path", docs}})),
              "outside authorized folders");
  }
  json last_log_line() {
    auto lines = last_activity_lines(local_file("fs-activity.jsonl"), 1);
    return lines.empty() ? json() : *parse_json(lines[0]);
  }

  TempDir state_base;
  TempDir home;
  std::string docs;
};

TEST_F(StoredFolderIdentity, AFolderReplacedByALinkWhileStoppedIsDropped) {
  {
    ProgramRun first(state_base);
    authorize(first, docs);
    ASSERT_TRUE(fs_read(first.app(), docs + "/notes.txt"));
  }
  const std::string stored = read_test_file(local_file("authorized_folders.json"));
  replace_docs_with_link_to_root();

  ProgramRun second(state_base);
  EXPECT_EQ(second.listed(), std::vector<std::string>{});
  expect_root_unreachable(second);
  const json line = last_log_line();
  EXPECT_EQ(line["action"], "drop_folder");
  EXPECT_EQ(line["detail"], docs);
  EXPECT_EQ(line["ok"], false);
  // The list keeps its format and its text until the next change is saved.
  EXPECT_EQ(read_test_file(local_file("authorized_folders.json")), stored);
  EXPECT_EQ(stored, "[\n  \"" + docs + "\"\n]");
}

TEST_F(StoredFolderIdentity, AFolderStoredWithoutARecordIsRecordedAtStart) {
  // As an older version left it: the list alone.
  write_test_file(local_file("authorized_folders.json"), "[\n  \"" + docs + "\"\n]");
  {
    ProgramRun first(state_base);
    EXPECT_EQ(first.listed(), std::vector<std::string>{docs});
    struct stat st {};
    ASSERT_EQ(::stat(docs.c_str(), &st), 0);
    auto ids = parse_folder_ids(read_test_file(local_file("authorized_folder_ids.json")));
    ASSERT_EQ(ids.count(docs), 1u);
    EXPECT_EQ(ids[docs], entry_id(st));
  }
  replace_docs_with_link_to_root();
  ProgramRun second(state_base);
  EXPECT_EQ(second.listed(), std::vector<std::string>{});
  expect_root_unreachable(second);
}

TEST_F(StoredFolderIdentity, TheSameFolderReachedThroughALinkIsKept) {
  {
    ProgramRun first(state_base);
    authorize(first, docs);
  }
  // Moved away by the user, with a link left where it was: still the folder authorized.
  const std::string moved = *canonical_path(home.path()) + "/Archive";
  ASSERT_EQ(::rename(docs.c_str(), moved.c_str()), 0);
  ASSERT_EQ(::symlink(moved.c_str(), docs.c_str()), 0);
  ProgramRun second(state_base);
  EXPECT_EQ(second.listed(), std::vector<std::string>{moved});
  EXPECT_TRUE(fs_read(second.app(), docs + "/notes.txt"));
}

TEST_F(StoredFolderIdentity, AFolderAwayAtStartKeepsItsRecordForItsReturn) {
  TempDir other;
  const std::string away = *canonical_path(other.path()) + "/Away";
  ASSERT_EQ(::mkdir(away.c_str(), 0700), 0);
  {
    ProgramRun first(state_base);
    authorize(first, away);
    authorize(first, docs);
  }
  const std::string hidden = away + ".hidden";
  ASSERT_EQ(::rename(away.c_str(), hidden.c_str()), 0);
  // Docs lost its record, as after an older version: the start records it and keeps Away's.
  auto ids = parse_folder_ids(read_test_file(local_file("authorized_folder_ids.json")));
  ids.erase(docs);
  write_test_file(local_file("authorized_folder_ids.json"), folder_ids_text({{away, ids[away]}}));
  {
    ProgramRun second(state_base);
    EXPECT_EQ(second.listed(), std::vector<std::string>{docs});
  }
  auto kept = parse_folder_ids(read_test_file(local_file("authorized_folder_ids.json")));
  EXPECT_EQ(kept.count(away), 1u);
  EXPECT_EQ(kept.count(docs), 1u);
  // Back, and a link to the root in its place would be told apart from it.
  ASSERT_EQ(::rename(hidden.c_str(), away.c_str()), 0);
  ProgramRun third(state_base);
  EXPECT_EQ(third.listed(), (std::vector<std::string>{away, docs}));
}

}  // namespace
}  // namespace mirval::files
