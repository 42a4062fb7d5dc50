// A mirval:// link and a "--goto" address given to a second start open their pages in the main
// window of the program that runs already.
#include <gtest/gtest.h>

#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

TEST(Scenario, SecondStartsOpenADeepLinkAndAGotoAddressInTheRunningProgram) {
  ProgramRun run;
  const std::string origin = run.demo().web_origin();
  run.demo().serve_page_at("/chat/123");
  run.demo().serve_page_at("/chat/7");
  ASSERT_TRUE(run.start({"--goto", origin + "/chat"}));
  ASSERT_TRUE(run.wait_for_page(origin + "/chat", false)) << "the web app never loaded";

  // The second start hands its link over and ends at once.
  EXPECT_EQ(run.launch_again({"mirval://chat/123?tab=2"}), 0);
  const std::string linked = origin + "/chat/123?tab=2";
  EXPECT_TRUE(run.wait_for_page(linked, false)) << "the link's page did not open";
  // The page is told which address the link opened.
  EXPECT_TRUE(wait_until([&] {
    for (const auto& r : run.reports("event")) {
      if (r["detail"] == json{{"type", "open"}, {"url", linked}}) return true;
    }
    return false;
  })) << "no open event";

  EXPECT_EQ(run.launch_again({"--goto", origin + "/chat/7"}), 0);
  EXPECT_TRUE(run.wait_for_page(origin + "/chat/7", false)) << "the --goto page did not open";
  EXPECT_TRUE(run.running());
}

}  // namespace
}  // namespace mirval::scenarios
