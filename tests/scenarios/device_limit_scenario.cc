// The device-limit window: an account whose plan is full when this PC signs in.
#include <gtest/gtest.h>

#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

constexpr int LIMIT_WIDTH = 500, LIMIT_HEIGHT = 600;

TEST(Scenario, FullAccountOpensTheDeviceLimitWindowUntilThereIsRoom) {
  ProgramRun run;
  auto& account = run.demo().account();
  account.set_limit(1, true);
  account.add_device({{"browser", "Firefox"},
                      {"device_id", "office-pc"},
                      {"last_seen", 1765000000},
                      {"name", "Office PC"}});
  // With a folder authorized the device loop also polls, so the account's verdict comes often.
  run.seed_authorized_folder("Documents", {{"notes.txt", "call the bank\n"}});
  ASSERT_TRUE(run.start({"--goto", run.demo().web_origin() + "/chat"}));
  ASSERT_TRUE(run.sign_in());

  ASSERT_TRUE(run.wait_for_window(LIMIT_WIDTH, LIMIT_HEIGHT)) << "no device-limit window";
  // The limit page lists the account's devices from the service, with the session.
  EXPECT_TRUE(wait_until([&] {
    for (const auto& r : run.requests_to("/api/devices")) {
      if (r.header("Authorization") == "Bearer " + run.demo().token()) return true;
    }
    return false;
  })) << "the window never asked for the device list";

  // The owner makes room elsewhere (a bigger plan): the next reply without the limit closes it.
  account.set_limit(3, false);
  EXPECT_TRUE(run.wait_for_window_gone(LIMIT_WIDTH, LIMIT_HEIGHT)) << "the window stayed";
  EXPECT_TRUE(run.running());
}

}  // namespace
}  // namespace mirval::scenarios
