/*
 * Tests the program once started on the headless platform: services, handlers and setup, with the
 * start-up work they queued already run. The Started fixture runs start_services, checks it was
 * the primary instance, runs setup_app and pumps the UI loop. Its call helper sends a page-bridge
 * call and returns the settled answer. Tests check that the main window opens on the start page
 * served by the local origin. They check that bridge calls pass the grant check before the command
 * router. They check that navigation, permission, fullscreen and title-icon handlers are in place
 * on the web views.
 */
#include "shell/run.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell/setup.h"
#include "support/shell_app.h"

namespace mirval {
namespace {

// The start page on the program's local scheme; the main window is expected to open here, and the
// local page is granted commands the web app is not.
constexpr const char* START = "mirval-local://app.mirval-local.invalid/index.html";

// A started program: services, handlers and setup, its queued start-up work run.
class Started : public ::testing::Test {
 protected:
  void SetUp() override {
    // setup_app runs only for the primary instance; pump then runs the work setup posted to the UI
    // loop.
    ASSERT_EQ(start_services(t.app(), "/"), StartOutcome::Primary);
    ASSERT_TRUE(setup_app(t.app(), StartMode::Normal));
    t.pump();
  }
  // Sends the call, pumps so it is handled, and returns how it settled. An unsettled slot becomes
  // {false, "no answer"}, so the test fails on the comparison instead of reading an empty
  // optional.
  platform::headless::HeadlessPageBridge::Settled call(platform::BridgeCall call) {
    auto slot = t.platform().headless_bridge().call(std::move(call));
    t.pump();
    if (!slot->has_value()) return {false, "no answer"};
    return **slot;
  }
  testing::ShellApp t;
};

TEST_F(Started, MainWindowOpensOnTheStartPageFromThePageStore) {
  EXPECT_EQ(*t.platform().windows->current_url("main"), START);
  // The start page's path fetched from the local origin must come back as a 200 HTML page with a
  // body.
  auto page = t.platform().headless_local_origin().request("/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type.substr(0, 9), "text/html");
  EXPECT_FALSE(page.body.empty());
}

// resolved tells a resolved call from a rejected one, and answer is the JSON text of either.
struct BridgeCase {
  const char* name;
  const char* window;
  const char* page;
  bool top_frame;
  const char* command;
  const char* args;
  bool resolved;
  const char* answer;
};

class PageBridgeWiring : public Started, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(PageBridgeWiring, CallsPassTheGrantCheckThenTheRouter) {
  const auto& c = GetParam();
  auto got = call({c.window, c.page, c.top_frame, c.command, c.args});
  EXPECT_EQ(got.resolved, c.resolved);
  EXPECT_EQ(got.json_text, c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageBridgeWiring,
    ::testing::Values(BridgeCase{"GrantedAndAnswered", "main", "https://app.mirval.example/chat",
                                 true, "open_external_url", R"({"url":"mailto:a@b.example"})",
                                 false, R"("blocked url")"},
                      BridgeCase{"GrantedAndResolved", "main", "https://app.mirval.example/chat",
                                 true, "open_external_url", R"({"url":"https://example.org/"})",
                                 true, "null"},
                      BridgeCase{"LocalOnlyCommandFromTheWebApp", "main",
                                 "https://app.mirval.example/chat", true, "open_site_url",
                                 R"({"url":"https://mirval.example/"})", false,
                                 R"("Command open_site_url not allowed by ACL")"},
                      BridgeCase{"LocalPageMayOpenTheSite", "main", START, true, "open_site_url",
                                 R"({"url":"https://mirval.example/terms"})", true, "null"},
                      BridgeCase{"SubFrameRefused", "main", "https://app.mirval.example/chat",
                                 false, "open_external_url", R"({"url":"https://example.org/"})",
                                 false, R"("Command open_external_url not allowed by ACL")"},
                      BridgeCase{"ForeignPageRefused", "main", "https://evil.example/", true,
                                 "open_external_url", R"({"url":"https://example.org/"})", false,
                                 R"("Command open_external_url not allowed by ACL")"},
                      BridgeCase{"UnknownCommandRefused", "main", "https://app.mirval.example/chat",
                                 true, "no_such_command", "{}", false,
                                 R"("Command no_such_command not allowed by ACL")"}),
    [](const auto& info) { return std::string(info.param.name); });

// One check per handler: an outside navigation is blocked, the microphone is allowed on a service
// page, page fullscreen makes the window fullscreen, and a click at (4, 4) on the title icon is
// handled.
TEST_F(Started, WebViewHandlersAreInstalled) {
  auto& windows = t.platform().headless_windows();
  EXPECT_EQ(windows.page_navigates("main", "https://example.org/"),
            platform::NavigationDecision::Block);
  EXPECT_EQ(t.platform().headless_permissions().request(
                {"main", "https://app.mirval.example/", {platform::PermissionKind::Microphone}}),
            platform::PermissionDecision::Allow);
  EXPECT_TRUE(t.platform().headless_web_view_events().page_fullscreen("main", true));
  EXPECT_EQ(windows.is_fullscreen("main"), std::optional<bool>(true));
  EXPECT_TRUE(windows.click_title_icon("main", 4, 4));
}

}  // namespace
}  // namespace mirval
