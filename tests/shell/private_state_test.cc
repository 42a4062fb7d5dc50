// The program's own folders and every file in them are the user's alone, whatever the umask.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "core/settings.h"
#include "files/activity_log.h"
#include "files/backups.h"
#include "files/fs_folders.h"
#include "shell/run.h"
#include "shell/setup.h"
#include "support/test_app.h"

namespace mirval {
namespace {

using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

// Every entry under `root` whose mode is not 0700 (a folder) or 0600 (a file), as "path mode";
// links are listed by what they are, not followed.
std::vector<std::string> open_entries(const std::string& root) {
  static std::vector<std::string>* found = nullptr;
  std::vector<std::string> out;
  found = &out;
  ::nftw(
      root.c_str(),
      [](const char* path, const struct stat* st, int, struct FTW*) {
        const mode_t mode = st->st_mode & 07777;
        const bool ok =
            S_ISLNK(st->st_mode) || (S_ISDIR(st->st_mode) ? mode == 0700 : mode == 0600);
        if (!ok) found->push_back(std::string(path) + " " + std::to_string(mode));
        return 0;
      },
      16, FTW_PHYS);
  found = nullptr;
  return out;
}

class PrivateState : public ::testing::Test {
 protected:
  // The umask most desktops start programs with.
  PrivateState() : m_old_umask(::umask(022)) {}
  ~PrivateState() override { ::umask(m_old_umask); }

  Result<void> start() {
    if (start_services(t.app(), "/") != StartOutcome::Primary) return Error("secondary instance");
    return setup_app(t.app(), StartMode::Normal);
  }

  // <tmp>/cache/com.mirval.desktop, as $XDG_CACHE_HOME would give it.
  std::string cache_root() const {
    return join_path(t.local_dir(), "../../cache/com.mirval.desktop");
  }

  testing::TestApp t;

 private:
  mode_t m_old_umask;
};

TEST_F(PrivateState, EverythingTheProgramWritesIsPrivate) {
  ASSERT_TRUE(start());
  TempDir docs;
  write_test_file(docs.file("notes.txt"), "secret draft");
  t.platform().headless_dialogs().answer_folder(docs.path());
  ASSERT_TRUE(files::fs_authorize_folder(t.app(), std::nullopt));
  ASSERT_TRUE(files::backup_file_history(t.app(), "manual", docs.file("notes.txt")));
  ASSERT_TRUE(files::backup_file_history(t.app(), "task-7", docs.file("notes.txt")));
  files::log_fs_activity(t.app(), "edit", docs.file("notes.txt"), true);
  save_settings(t.app(), Settings{"Alt+Space", true});

  // What the test made happened: the copies, the log, the folder list and the settings are there.
  EXPECT_EQ(read_test_file(t.local_file("file-history/manual/" +
                                        std::to_string(t.clock().unix_seconds()) + "-notes.txt")),
            "secret draft");
  EXPECT_TRUE(path_exists(t.local_file("fs-activity.jsonl")));
  EXPECT_TRUE(path_exists(t.local_file("authorized_folders.json")));
  EXPECT_TRUE(path_exists(t.roaming_file("settings.json")));
  EXPECT_EQ(open_entries(t.local_dir()), std::vector<std::string>{});
  EXPECT_EQ(open_entries(t.roaming_dir()), std::vector<std::string>{});
  // The web views' cache root is made before the engine writes there.
  EXPECT_EQ(open_entries(cache_root()), std::vector<std::string>{});
}

TEST_F(PrivateState, FoldersMadeBeforeAreTightenedAtStart) {
  // An older version's folders under umask 022, with a link out to a file that is not ours to
  // change.
  TempDir outside;
  write_test_file(outside.file("shared.txt"), "public");
  ASSERT_EQ(::chmod(outside.file("shared.txt").c_str(), 0644), 0);
  write_test_file(t.local_file("file-history/manual/1-notes.txt"), "old content");
  write_test_file(t.local_file("fs-activity.jsonl"), "");
  write_test_file(t.local_file("device_id"), "kept-id");
  write_test_file(t.roaming_file("settings.json"), R"({"shortcut":"Alt+Space"})");
  ASSERT_EQ(::symlink(outside.file("shared.txt").c_str(), t.local_file("link").c_str()), 0);
  // The web engine's folders and files, as it makes them under the umask: the service's replies
  // in the cache, its HSTS list, the data folder's storage.
  write_test_file(join_path(cache_root(), "webview/WebKitCache/Version 16/Records/r1"),
                  "/api/conversations/7: private reply");
  write_test_file(join_path(cache_root(), "webview/hsts-storage.sqlite"), "hsts");
  write_test_file(t.local_file("webview/storage/localstorage.sqlite3"), "page data");
  for (const auto& dir :
       {t.local_dir(), t.local_file("file-history"), t.local_file("file-history/manual"),
        t.roaming_dir(), t.local_file("webview"), t.local_file("webview/storage"), cache_root(),
        join_path(cache_root(), "webview"), join_path(cache_root(), "webview/WebKitCache"),
        join_path(cache_root(), "webview/WebKitCache/Version 16"),
        join_path(cache_root(), "webview/WebKitCache/Version 16/Records")})
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0) << dir;
  for (const auto& file :
       {t.local_file("file-history/manual/1-notes.txt"), t.local_file("fs-activity.jsonl"),
        t.local_file("device_id"), t.roaming_file("settings.json"),
        t.local_file("webview/storage/localstorage.sqlite3"),
        join_path(cache_root(), "webview/WebKitCache/Version 16/Records/r1"),
        join_path(cache_root(), "webview/hsts-storage.sqlite")})
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0) << file;
  ASSERT_FALSE(open_entries(t.local_dir()).empty());

  ASSERT_TRUE(start());

  EXPECT_EQ(open_entries(t.local_dir()), std::vector<std::string>{});
  EXPECT_EQ(open_entries(t.roaming_dir()), std::vector<std::string>{});
  EXPECT_EQ(open_entries(cache_root()), std::vector<std::string>{});
  EXPECT_EQ(read_test_file(t.local_file("file-history/manual/1-notes.txt")), "old content");
  struct stat st {};
  ASSERT_EQ(::stat(outside.file("shared.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace mirval
