// An update offered by the service: the update window opens by itself and "Later" snoozes it.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/number.h"
#include "scenarios/program_run.h"
#include "scenarios/update_page.h"

namespace mirval::scenarios {
namespace {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(Scenario, OfferedUpdateOpensTheUpdateWindowAndLaterSnoozesIt) {
  ProgramRun run;
  run.demo().offer_update({{"latest_version", "1.3.0"},
                           {"store_url", run.demo().web_origin() + "/download"},
                           {"update_available", true}});
  const std::int64_t started = unix_now();
  ASSERT_TRUE(run.start());

  auto window = run.wait_for_window(UPDATE_WIDTH, UPDATE_HEIGHT);
  ASSERT_TRUE(window) << "no update window";
  // The version check is the program's own request, without the session.
  const auto checks = run.requests_to("/api/app/version");
  ASSERT_FALSE(checks.empty());
  EXPECT_NE(checks[0].target.find("build=153"), std::string::npos) << checks[0].target;
  EXPECT_FALSE(checks[0].header("Authorization"));

  ASSERT_TRUE(wait_for_update_buttons(run, *window))
      << "the update page never showed its two buttons";
  run.click(*window, UPDATE_WIDTH, UPDATE_HEIGHT, UPDATE_BUTTON_X, UPDATE_LATER_Y);
  const std::string snooze = run.data_dir() + "/update_later";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(snooze); }))
      << "Later left no snooze";
  EXPECT_TRUE(run.wait_for_window_gone(UPDATE_WIDTH, UPDATE_HEIGHT));
  // The snooze holds the moment of the click, in unix seconds.
  auto text = read_file(snooze);
  ASSERT_TRUE(text);
  auto when = parse_signed(*text);
  ASSERT_TRUE(when) << *text;
  EXPECT_GE(*when, started);
  EXPECT_LE(*when, unix_now());
  EXPECT_TRUE(run.running());
}

}  // namespace
}  // namespace mirval::scenarios
