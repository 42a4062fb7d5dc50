// A stored folder is known by its (device, inode) as well as by its path: a path that leads
// elsewhere at the next start no longer grants anything.

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/fault_injection.h"
#include "common/file_io.h"
#include "common/json.h"
#include "files/activity_log.h"
#include "files/files_state.h"
#include "files/fs_folders.h"
#include "files/fs_read.h"
#include "files/remote_files.h"
#include "support/test_app.h"
#include "support/test_mounts.h"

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
  std::vector<std::string> listed_away() {
    return fs_list_folders(app(), true)->get<std::vector<std::string>>();
  }
  // The notices shown once setup is over and the UI queue runs.
  std::vector<std::string> notices() {
    t.pump();
    return t.platform().recorder.calls_starting("notices.show");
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
  EXPECT_EQ(second.listed_away(), std::vector<std::string>{});
  expect_root_unreachable(second);
  // Told in the user's language, naming the folder.
  EXPECT_EQ(second.notices(),
            std::vector<std::string>{"notices.show MIRVAL|MIRVAL no longer has access to " + docs +
                                     ": the folder's path now leads somewhere else. If the "
                                     "folder is yours, authorize it again in Settings."});
  const json line = last_log_line();
  EXPECT_EQ(line["action"], "drop_folder");
  EXPECT_EQ(line["detail"], docs);
  EXPECT_EQ(line["ok"], false);
  // The list keeps its format and its text until the next change is saved.
  EXPECT_EQ(read_test_file(local_file("authorized_folders.json")), stored);
  EXPECT_EQ(stored, "[\n  \"" + docs + "\"\n]");
}

// An older version kept no records: a folder already swapped for a link before the upgrade is
// not taken as it is found.
TEST_F(StoredFolderIdentity, AFolderStoredWithoutARecordMustResolveToItself) {
  replace_docs_with_link_to_root();
  write_test_file(local_file("authorized_folders.json"), "[\n  \"" + docs + "\"\n]");
  ProgramRun run(state_base);
  EXPECT_EQ(run.listed(), std::vector<std::string>{});
  expect_root_unreachable(run);
  EXPECT_EQ(last_log_line()["action"], "drop_folder");
  EXPECT_EQ(run.notices().size(), 1u);
}

// What the program could not read is set aside, never written over by the next change, and the
// user is told where it went.
TEST_F(StoredFolderIdentity, AnUnreadableFolderListIsSetAsideNotWrittenOver) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: a folder in the file's place, which cannot be read
  };
  const Case cases[] = {
      {"not_utf8", "[\n  \"/home/a/\xFF\"\n]"},
      {"torn", "[\n  \"/home/a/Docs\""},
      {"object", "{\"folders\": [\"/home/a/Docs\"]}"},
      {"number_inside", "[\"/home/a/Docs\", 7]"},
      {"unreadable", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const std::string list =
        join_path(base.file("local/com.mirval.desktop"), "authorized_folders.json");
    if (c.bytes.empty()) {
      ASSERT_TRUE(create_dirs(list + "/inside"));
    } else {
      write_test_file(list, c.bytes);
    }
    ProgramRun run(base);
    EXPECT_EQ(run.listed(), std::vector<std::string>{});
    const std::string aside = list + ".unreadable";
    if (c.bytes.empty()) {
      EXPECT_TRUE(path_exists(aside + "/inside"));
    } else {
      EXPECT_EQ(read_test_file(aside), c.bytes);
    }
    // The notice names the place as the program resolved it, a temp folder reached through a
    // link included.
    EXPECT_EQ(run.notices(),
              std::vector<std::string>{"notices.show MIRVAL|MIRVAL could not read its list of "
                                       "authorized folders and kept it as " +
                                       canonical_path(aside).value_or(aside) +
                                       ". Authorize your folders again in Settings."});
    run.t.platform().headless_dialogs().answer_folder(docs);
    ASSERT_TRUE(fs_authorize_folder(run.app(), std::nullopt));
    EXPECT_EQ(read_test_file(list), "[\n  \"" + docs + "\"\n]");
    if (!c.bytes.empty()) EXPECT_EQ(read_test_file(aside), c.bytes);
  }
}

// Where the list cannot even be set aside, no change is ever written over it.
TEST_F(StoredFolderIdentity, AnUnreadableListThatCannotBeSetAsideIsKeptAsItIs) {
  const std::string list = local_file("authorized_folders.json");
  write_test_file(list, "[\"/home/a/Docs\"");
  set_fault_plans({{FileOp::Rename, 1, EIO}});
  ::testing::internal::CaptureStderr();
  ProgramRun run(state_base);
  set_fault_plans({});
  run.t.platform().headless_dialogs().answer_folder(docs);
  ASSERT_TRUE(fs_authorize_folder(run.app(), std::nullopt));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("MIRVAL: the folder list was not saved: "), std::string::npos) << said;
  EXPECT_EQ(read_test_file(list), "[\"/home/a/Docs\"");
  EXPECT_EQ(run.listed(), std::vector<std::string>{docs});
}

// A folder away at start (a disk not plugged in, a share not mounted yet) stays in the stored
// list while another folder changes, is shown as not available, and grants again once back.
TEST_F(StoredFolderIdentity, AFolderAwayAtStartIsKeptAndGrantsAgainWhenBack) {
  TempDir other;
  const std::string away = *canonical_path(other.path()) + "/Stick";
  write_test_file(away + "/photo.txt", "on the stick");
  {
    ProgramRun first(state_base);
    authorize(first, away);
  }
  const std::string pulled = away + ".pulled";
  ASSERT_EQ(::rename(away.c_str(), pulled.c_str()), 0);
  ProgramRun run(state_base);
  EXPECT_EQ(run.listed(), std::vector<std::string>{});
  EXPECT_EQ(run.listed_away(), std::vector<std::string>{away});
  EXPECT_EQ(run.notices(), std::vector<std::string>{});
  authorize(run, docs);
  EXPECT_EQ(read_test_file(local_file("authorized_folders.json")),
            "[\n  \"" + docs + "\",\n  \"" + away + "\"\n]");
  EXPECT_EQ(error_of(fs_read(run.app(), away + "/photo.txt")), "path not found");

  ASSERT_EQ(::rename(pulled.c_str(), away.c_str()), 0);
  EXPECT_EQ(error_of(fs_read(run.app(), away + "/photo.txt")), "<ok: \"on the stick\">");
  EXPECT_EQ(run.listed(), (std::vector<std::string>{docs, away}));
  EXPECT_EQ(run.listed_away(), std::vector<std::string>{});
  // The owner may also take an away folder off the list.
  ASSERT_EQ(::rename(away.c_str(), pulled.c_str()), 0);
  ProgramRun later(state_base);
  EXPECT_EQ(later.listed_away(), std::vector<std::string>{away});
  EXPECT_EQ(error_of(fs_revoke_folder(later.app(), away, std::nullopt)), "<ok: \"" + away + "\">");
  EXPECT_EQ(read_test_file(local_file("authorized_folders.json")), "[\n  \"" + docs + "\"\n]");
}

// A USB stick on its FUSE driver: exfat-fuse numbers the entries in the order they are looked
// up, and the stick comes back on another device. Its folder is kept by its file system's UUID;
// another stick at the same place grants nothing.
TEST_F(StoredFolderIdentity, AStickReplugggedOnAnotherDeviceKeepsItsFolder) {
  if (auto entered = mirval::testing::enter_private_mounts(); !entered)
    GTEST_SKIP() << entered.error().message;
  const std::string mount_point = *canonical_path(home.path()) + "/stick";
  ASSERT_TRUE(create_dirs(mount_point));
  TempDir images;
  auto made = mirval::testing::FuseStick::make(mirval::testing::StickKind::ExFat,
                                               images.file("stick.img"), mount_point);
  if (!made) GTEST_SKIP() << "no stick on a loop device here: " << made.error().message;
  auto stick = std::move(*made);
  const std::string photos = mount_point + "/Photos";
  write_test_file(mount_point + "/Other/a.txt", "other");
  write_test_file(photos + "/p.txt", "photo");
  ASSERT_TRUE(stick->unplug());
  ASSERT_TRUE(stick->replug());
  struct stat before {};
  {
    ProgramRun first(state_base);
    ASSERT_EQ(::stat((mount_point + "/Other").c_str(), &before), 0);
    ASSERT_EQ(::stat(photos.c_str(), &before), 0);
    authorize(first, photos);
  }
  const std::string device_before = stick->device();
  ASSERT_TRUE(stick->unplug());
  ASSERT_TRUE(stick->replug());
  ASSERT_NE(stick->device(), device_before);
  struct stat after {};
  ASSERT_EQ(::stat(photos.c_str(), &after), 0);
  // What the case stands on: the numbers changed.
  ASSERT_NE(entry_id(after), entry_id(before));
  {
    ProgramRun second(state_base);
    EXPECT_EQ(second.listed(), std::vector<std::string>{photos});
    EXPECT_EQ(error_of(fs_read(second.app(), photos + "/p.txt")), "<ok: \"photo\">");
    EXPECT_EQ(second.notices(), std::vector<std::string>{});
  }
  // Another stick with the same folder at the same place is not the one authorized.
  ASSERT_TRUE(stick->unplug());
  auto other = mirval::testing::FuseStick::make(mirval::testing::StickKind::ExFat,
                                                images.file("other.img"), mount_point);
  ASSERT_TRUE(other) << other.error().message;
  write_test_file(photos + "/planted.txt", "planted");
  {
    ProgramRun third(state_base);
    EXPECT_EQ(third.listed(), std::vector<std::string>{});
    EXPECT_EQ(third.listed_away(), std::vector<std::string>{photos});
    EXPECT_EQ(error_of(fs_read(third.app(), photos + "/planted.txt")),
              "outside authorized folders");
  }
  (*other).reset();
  ASSERT_TRUE(stick->replug());
  ProgramRun fourth(state_base);
  EXPECT_EQ(fourth.listed(), std::vector<std::string>{photos});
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
    EXPECT_EQ(ids[docs].id, entry_id(st));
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
