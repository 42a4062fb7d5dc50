#include "shell/state_files.h"

#include <gtest/gtest.h>
#include <functional>
#include <regex>

#include "common/fault_injection.h"
#include "common/file_io.h"
#include "core/settings.h"
#include "files/files_state.h"
#include "remote/session_token.h"
#include "support/test_app.h"

namespace mirval {
namespace {

using testing::read_test_file;
using testing::write_test_file;

const std::regex UUID_V4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

TEST(DeviceId, KeepsStoredIdsAndReplacesBlankOrBadOnes) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // none: no file
    std::optional<std::string> want;    // none: a new UUID
  };
  const Case cases[] = {
      {"trimmed", " abc \n", "abc"},
      {"unvalidated_form", "not-a-uuid", "not-a-uuid"},
      {"unicode_space_trimmed", "\xE3\x80\x80id\xC2\xA0", "id"},
      {"missing", std::nullopt, std::nullopt},
      {"blank", " \n\t", std::nullopt},
      {"not_utf8", "\xFF\xFE", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestApp t;
    const std::string path = t.local_file("device_id");
    (void)create_dirs(t.local_dir());
    if (c.stored) write_test_file(path, *c.stored);
    std::string id = read_or_create_device_id(t.app(), t.local_dir());
    if (c.want) {
      EXPECT_EQ(id, *c.want);
      EXPECT_EQ(read_test_file(path), *c.stored);  // untouched
    } else {
      EXPECT_TRUE(std::regex_match(id, UUID_V4)) << id;
      EXPECT_EQ(read_test_file(path), id);  // no line end
    }
  }
}

TEST(DeviceId, UnwritableFolderStillGivesAnIdForThisRun) {
  testing::TestApp t;
  std::string id = read_or_create_device_id(t.app(), t.local_dir() + "/missing/folder");
  EXPECT_TRUE(std::regex_match(id, UUID_V4));
}

// A write that fails half-way must not leave a torn id that later starts would take as this PC's.
TEST(DeviceId, AFailedWriteLeavesNoPartOfTheId) {
  for (FileOp op : {FileOp::Write, FileOp::Fsync, FileOp::Rename}) {
    testing::TestApp t;
    (void)create_dirs(t.local_dir());
    set_fault_plan(FaultPlan{op, 1, ENOSPC});
    std::string id = read_or_create_device_id(t.app(), t.local_dir());
    set_fault_plan(std::nullopt);
    EXPECT_TRUE(std::regex_match(id, UUID_V4)) << id;
    EXPECT_FALSE(path_exists(t.local_file("device_id"))) << static_cast<int>(op);
    std::string next = read_or_create_device_id(t.app(), t.local_dir());
    EXPECT_TRUE(std::regex_match(next, UUID_V4)) << next;
    EXPECT_EQ(read_test_file(t.local_file("device_id")), next);
  }
}

TEST(DeviceId, FailingRandomSourceEndsTheProcess) {
  testing::TestApp t;
  testing::CatchFatal catch_fatal;
  t.platform().recorder.fail("random.fill", "entropy unavailable");
  try {
    (void)read_or_create_device_id(t.app(), t.local_dir());
    FAIL() << "expected a fatal exit";
  } catch (const testing::FatalExit& e) {
    EXPECT_EQ(e.message, "could not retrieve random bytes for uuid: entropy unavailable");
  }
}

TEST(Zoom, TakesOnlyExactZoomSteps) {
  struct Case {
    const char* stored;
    double want;
  };
  const Case cases[] = {{"1.25", 1.25}, {" 0.67\n", 0.67}, {"3", 3.0},    {"+2.0", 2.0},
                        {"1.3", 1.0},   {"abc", 1.0},      {"0", 1.0},    {"", 1.0},
                        {"1.25x", 1.0}, {"125e-2", 1.25},  {"nan", 1.0},  {"inf", 1.0}};
  testing::TempDir dir;
  EXPECT_EQ(read_zoom(dir.path()), 1.0);  // missing
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    write_test_file(dir.file("zoom"), c.stored);
    EXPECT_EQ(read_zoom(dir.path()), c.want);
  }
}

TEST(AccountLanguage, TakesOnlyTheFourLowerCaseCodes) {
  struct Case {
    const char* stored;
    std::optional<std::string> want;
  };
  const Case cases[] = {{"pt", "pt"},          {"br\n", "br"},         {" en ", "en"},
                        {"es", "es"},          {"PT", std::nullopt},   {"pt-br", std::nullopt},
                        {"fr", std::nullopt},  {"", std::nullopt}};
  testing::TempDir dir;
  EXPECT_EQ(read_account_language(dir.path()), std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    write_test_file(dir.file("account_lang"), c.stored);
    EXPECT_EQ(read_account_language(dir.path()), c.want);
  }
}

TEST(CacheRevision, AcceptsTwoWithWhiteSpaceOnly) {
  testing::TempDir dir;
  EXPECT_FALSE(cache_revision_current(dir.path()));
  write_test_file(dir.file("cache_rev"), " 2\n");
  EXPECT_TRUE(cache_revision_current(dir.path()));
  write_test_file(dir.file("cache_rev"), "1");
  EXPECT_FALSE(cache_revision_current(dir.path()));
  write_cache_revision(dir.path());
  EXPECT_EQ(read_test_file(dir.file("cache_rev")), "2");
}

// A state file that cannot be written leaves the program running as before, and a line in the
// log that says which one it was.
TEST(StateWrites, AFailedWriteIsNamedInTheLog) {
  struct Case {
    const char* name;
    std::uint64_t failing_rename;
    std::function<void(testing::TestApp&)> save;
    const char* want;
  };
  const auto save_folders = [](testing::TestApp& t) {
    files::FilesState state;
    state.folder_ids_file = t.local_file("authorized_folder_ids.json");
    state.folders_file = t.local_file("authorized_folders.json");
    state.folders.set({t.local_dir()});
    files::save_authorized_folders(state);
  };
  const Case cases[] = {
      {"Settings", 1, [](testing::TestApp& t) { save_settings(t.app(), Settings{}); },
       "the settings were not saved"},
      {"FolderIdentities", 1, save_folders, "the folder identities were not saved"},
      {"FolderList", 2, save_folders, "the folder list was not saved"},
      {"SessionToken", 1, [](testing::TestApp& t) { remote::save_token(t.app(), "tok"); },
       "the session token was not saved"},
      {"DeviceId", 1,
       [](testing::TestApp& t) { (void)read_or_create_device_id(t.app(), t.local_dir()); },
       "the device id was not saved"},
      {"CacheRevision", 1, [](testing::TestApp& t) { write_cache_revision(t.local_dir()); },
       "the cache revision was not saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestApp t;
    ASSERT_TRUE(create_dirs(t.local_dir()));
    ::testing::internal::CaptureStderr();
    set_fault_plan(FaultPlan{FileOp::Rename, c.failing_rename, ENOSPC});
    c.save(t);
    set_fault_plan(std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("MIRVAL: ") + c.want + ": No space left on device (os error 28)\n");
  }
}

}  // namespace
}  // namespace mirval
