#include "update/update_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/fault_injection.h"
#include "update/update_check.h"
#include "update_fixture.h"

namespace mirval::update {
namespace {

using namespace testing;

struct SnoozeCase {
  const char* name;
  // The snooze file's bytes, with "{now}" replaced by the current unix seconds plus `offset`;
  // none for no file.
  std::optional<std::string> content;
  std::int64_t offset;
  bool want_check;
};

class Snooze : public UpdateTest, public ::testing::WithParamInterface<SnoozeCase> {};

TEST_P(Snooze, DecidesWhetherThePassChecks) {
  const auto& c = GetParam();
  offer({.build = 153, .version = "1.2.53"});
  if (c.content) {
    std::string bytes = *c.content;
    const auto at = bytes.find("{now}");
    if (at != std::string::npos) bytes.replace(at, 5, format_integer(now_s() + c.offset));
    write_test_file(t.local_file("update_later"), bytes);
  }

  EXPECT_EQ(update_check_pass(app(), false), c.want_check);
  EXPECT_EQ(version_requests().size(), c.want_check ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Snooze,
    ::testing::Values(
        SnoozeCase{"NoFile", std::nullopt, 0, true}, SnoozeCase{"JustNow", "{now}", 0, false},
        SnoozeCase{"OneSecondShortOfADay", "{now}", -86399, false},
        SnoozeCase{"ADayAgo", "{now}", -86400, true},
        SnoozeCase{"InTheFuture", "{now}", 5000, false},
        // Written while the clock ran ahead: no further ahead than its own length, it stands.
        SnoozeCase{"ADayAhead", "{now}", 86400, false},
        SnoozeCase{"JustOverADayAhead", "{now}", 86401, true},
        SnoozeCase{"AYearAhead", "{now}", 365 * 86400, true},
        SnoozeCase{"SpacesAndLineBreak", " \t{now}\r\n", -10, false},
        SnoozeCase{"LeadingPlus", "+{now}", -10, false}, SnoozeCase{"LoneSign", "+", 0, true},
        SnoozeCase{"Empty", "", 0, true}, SnoozeCase{"Negative", "-{now}", 0, true},
        SnoozeCase{"TrailingText", "{now}s", 0, true}, SnoozeCase{"Fraction", "{now}.5", 0, true},
        SnoozeCase{"TooLarge", "184467440737095516160", 0, true},
        SnoozeCase{"NotUtf8", "\xff{now}", 0, true}, SnoozeCase{"Zero", "0", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, AFolderInPlaceOfTheSnoozeFileIsNoSnooze) {
  offer({.build = 153, .version = "1.2.53"});
  ASSERT_TRUE(create_dirs(t.local_file("update_later")));
  EXPECT_TRUE(update_check_pass(app(), false));
}

TEST_F(UpdateTest, LogLinesAreSecondsSpaceMessage) {
  append_update_log(app(), "store check: no update");
  t.clock().advance(std::chrono::seconds(90));
  append_update_log(app(), "store install finished: true");
  EXPECT_EQ(update_log(), format_integer(now_s() - 90) + " store check: no update\n" +
                              format_integer(now_s()) + " store install finished: true\n");
}

// A full disk cuts a line short; what was written of it is taken back, so the next line starts
// a line of its own instead of joining the fragment.
TEST_F(UpdateTest, ALineCutShortByAFullDiskLeavesNoFragment) {
  append_update_log(app(), "store check: no update");
  set_fault_plan(FaultPlan{FileOp::Write, 1, ENOSPC});
  append_update_log(app(), "store check failed: the disk is full");
  set_fault_plan(std::nullopt);
  append_update_log(app(), "store install finished: true");
  EXPECT_EQ(update_log(),
            log_line("store check: no update") + log_line("store install finished: true"));
}

TEST_F(UpdateTest, ALinkInPlaceOfTheLogIsNotFollowed) {
  const std::string elsewhere = t.local_file("elsewhere.txt");
  ASSERT_TRUE(write_file(elsewhere, "kept\n"));
  ASSERT_TRUE(create_dirs(*update_dir(app())));
  ASSERT_EQ(::symlink(elsewhere.c_str(), update_log_path(app())->c_str()), 0);
  append_update_log(app(), "store check: no update");
  EXPECT_EQ(read_or_empty(elsewhere), "kept\n");
}

// Without a local folder the files go to the user's own private folder in the temporary
// folder, never to fixed names there that another user could have planted.
TEST_F(UpdateTest, WithoutALocalFolderAPrivateTemporaryFolderIsUsed) {
  platform().headless_folders().local.reset();
  const std::string temp = platform().headless_folders().temp;
  const std::string own = temp + "/com.mirval.desktop-" + std::to_string(::getuid());
  EXPECT_EQ(update_log_path(app()), own + "/update.log");
  EXPECT_EQ(update_later_path(app()), own + "/update_later");
  append_update_log(app(), "store check: no update");
  EXPECT_EQ(read_or_empty(own + "/update.log"), log_line("store check: no update"));
  EXPECT_FALSE(path_exists(temp + "/update.log"));
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A folder of that name that is not the user's own (made first by someone else, open to
// others, a link) is not written into: no log line, no snooze.
TEST_F(UpdateTest, APlantedTemporaryFolderIsNotUsed) {
  platform().headless_folders().local.reset();
  const std::string temp = platform().headless_folders().temp;
  const std::string own = temp + "/com.mirval.desktop-" + std::to_string(::getuid());
  ASSERT_TRUE(create_dirs(own));
  ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
  EXPECT_EQ(update_dir(app()), std::nullopt);
  append_update_log(app(), "store check: no update");
  write_snooze(app());
  EXPECT_FALSE(path_exists(own + "/update.log"));
  EXPECT_FALSE(path_exists(own + "/update_later"));
  EXPECT_FALSE(snooze_stands(app()));
}

TEST_F(UpdateTest, AMissingFolderDropsTheLogLineQuietly) {
  platform().headless_folders().local = t.local_dir() + "/gone/deeper";
  append_update_log(app(), "store check: no update");
  EXPECT_FALSE(path_exists(*update_log_path(app())));
}

}  // namespace
}  // namespace mirval::update
