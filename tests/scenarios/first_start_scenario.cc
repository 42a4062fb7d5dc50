// The first start, as after an install: the start page, on into the web app, and signing in.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

constexpr int MAIN_WIDTH = 1100, MAIN_HEIGHT = 780;
// The middle of the start page's start button in a window of the default size.
constexpr int START_X = 550, START_Y = 660;
// A point of the button above its label.
constexpr int BUTTON_EDGE_Y = 644;

TEST(Scenario, FirstStartGoesFromTheStartPageIntoTheWebAppAndSignsIn) {
  ProgramRun run;
  ASSERT_TRUE(run.start());
  auto main = run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT);
  ASSERT_TRUE(main) << "no main window";
  // Run from the build, the program finds the bridge's extension beside it.
  EXPECT_TRUE(wait_until([&] { return run.a_descendant_maps(MIRVAL_BUILT_BRIDGE_EXTENSION); }))
      << MIRVAL_BUILT_BRIDGE_EXTENSION << " is not loaded";
  // A first start gives this PC its id.
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(run.data_dir() + "/device_id"); }));

  // The button is pressed once it shows (its gradient's middle is the accent blue); a press the
  // page was not ready to take yet is pressed again, which the page allows.
  const std::string app = run.demo().web_origin() + "/chat";
  const bool went_on = wait_until([&] {
    if (ProgramRun::is_accent(run.pixel(*main, MAIN_WIDTH, MAIN_HEIGHT, START_X, BUTTON_EDGE_Y)))
      run.click(*main, MAIN_WIDTH, MAIN_HEIGHT, START_X, START_Y);
    return wait_until(
        [&] {
          for (const auto& r : run.reports("ready"))
            if (r.value("href", "").starts_with(app)) return true;
          return false;
        },
        std::chrono::seconds(5));
  });
  ASSERT_TRUE(went_on) << "the start page did not go on into the web app";
  ASSERT_TRUE(run.sign_in());
  // The session is kept for the next start, sealed, never in the clear.
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(run.data_dir() + "/token.bin"); }));
  auto sealed = read_file(run.data_dir() + "/token.bin");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find(run.demo().token()), std::string::npos);
}

constexpr int PAIR_WIDTH = 480, PAIR_HEIGHT = 660;

TEST(Scenario, SignsInWithAProviderInTheProgramsSignInWindow) {
  ProgramRun run;
  const std::string origin = run.demo().web_origin();
  ASSERT_TRUE(run.start({"--goto", origin + "/chat"}));
  auto page = run.wait_for_page(origin + "/chat", false);
  ASSERT_TRUE(page) << "the web app never loaded";
  ASSERT_TRUE(run.click_page_button(*page, "sign-in-apple"));

  // The program asks the service for a pairing and opens the provider's page in its own
  // sign-in window, where the person goes on.
  ASSERT_TRUE(wait_until([&] { return !run.demo().pairings().empty(); })) << "no pairing";
  EXPECT_EQ(run.demo().pairings()[0].value("provider", ""), "apple");
  ASSERT_TRUE(run.wait_for_window(PAIR_WIDTH, PAIR_HEIGHT)) << "no sign-in window";
  auto provider = run.wait_for_report("provider-ready");
  ASSERT_TRUE(provider) << "the provider's page never loaded";
  ASSERT_TRUE(run.click_page_button(*provider, "continue"));

  // The pairing yields the session: the main window goes on signed in, with the session in its
  // address too, and the sign-in window closes.
  auto signed_in = run.wait_for_page(origin + "/chat/en/dashboard?_at=", true);
  ASSERT_TRUE(signed_in) << "the main window did not go on signed in";
  EXPECT_TRUE(run.wait_for_signed_in_heartbeat());
  EXPECT_TRUE(run.wait_for_window_gone(PAIR_WIDTH, PAIR_HEIGHT));
}

}  // namespace
}  // namespace mirval::scenarios
