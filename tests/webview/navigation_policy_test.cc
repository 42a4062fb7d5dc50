/*
 * Tests the navigation policy. Table-driven checks decide which URLs count as in-app and which are
 * billing pages. Then, on a main window at a web-app page, they check what each navigation or
 * new-window request yields: allowed in place, blocked and opened with the default handler,
 * blocked and saved through a dialog, or blocked with nothing opened, plus when a reload is marked
 * pending. The link commands open_external_url and open_site_url are checked too, and so are
 * windows built without the policy. Effects queued for the UI thread appear only after t.pump().
 */
#include "webview/navigation_policy.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/url.h"
#include "config/service_config.h"
#include "core/app_state.h"
#include "platform/platform.h"
#include "support/shell_app.h"
#include "webview/app_windows.h"
#include "webview/link_commands.h"
#include "webview/web_view_state.h"

namespace mirval::webview {
namespace {

using platform::NavigationDecision;

// Throws when the text does not parse, so a bad table entry fails the test loudly instead of
// dereferencing an empty optional.
Url url_of(const char* text) {
  auto url = parse_url(text);
  if (!url) throw std::runtime_error(std::string("not a URL: ") + text);
  return *url;
}

// One row of a URL table: the name suffix for the instantiated test, the URL text and the expected
// answer.
struct UrlCase {
  const char* name;
  const char* url;
  bool want;
};

// Names each instantiated case after its row, so a failure reads as
// Table/IsInAppUrl.Decides/EvilPrefix. gtest needs these names to be unique and made only of
// letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<UrlCase>& info) { return info.param.name; }

class IsInAppUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(IsInAppUrl, Decides) {
  const auto& c = GetParam();
  // The table's expectations are those of the compiled-in service config.
  EXPECT_EQ(is_in_app_url(config::compiled_service_config(), url_of(c.url)), c.want) << c.url;
}

// Rows expect the following. The host must be the service domain or one of its subdomains,
// compared without letter case and port. Sign-in hosts match only exactly, so their subdomains
// fail. data, blob and about pass whatever follows them, and ws, wss, ftp, file, mailto, tel and
// javascript fail. The userinfo, backslash, encoded-dot and trailing-dot rows check that the host
// is judged as the parser reads it, not by searching the text.
INSTANTIATE_TEST_SUITE_P(
    Table, IsInAppUrl,
    ::testing::Values(
        UrlCase{"WebApp", "https://app.mirval.example/chat/en/", true},
        UrlCase{"BareDomain", "https://mirval.example/pricing", true},
        UrlCase{"AnySubdomain", "https://a.b.mirval.example/", true},
        UrlCase{"PlainHttpOnTheDomain", "http://mirval.example/", true},
        UrlCase{"HostLetterCase", "https://APP.MIRVAL.EXAMPLE/", true},
        UrlCase{"PortIgnored", "https://app.mirval.example:8443/x", true},
        UrlCase{"LocalOriginScheme", "mirval-local://app.mirval-local.invalid/index.html", true},
        UrlCase{"LocalHostOverHttps", "https://app.mirval-local.invalid/", true},
        UrlCase{"Data", "data:text/html,hi", true},
        UrlCase{"Blob", "blob:https://app.mirval.example/1234", true},
        UrlCase{"About", "about:blank", true},
        UrlCase{"GoogleSignIn", "https://accounts.google.example/signin", true},
        UrlCase{"AppleSignIn", "https://appleid.apple.example/auth", true},
        UrlCase{"MicrosoftSignIn", "https://login.microsoftonline.example/common", true},
        UrlCase{"SubdomainOfASignInHost", "https://x.accounts.google.example/", false},
        UrlCase{"OtherSite", "https://example.org/", false},
        UrlCase{"EvilPrefix", "https://evilmirval.example/", false},
        UrlCase{"DomainThenEvil", "https://mirval.example.evil.com/", false},
        UrlCase{"AppHostThenEvil", "https://app.mirval.example.evil.com/", false},
        UrlCase{"UserinfoTrick", "https://mirval.example@evil.com/", false},
        UrlCase{"UserinfoWithPassword", "https://app.mirval.example:x@evil.com/", false},
        UrlCase{"BackslashEndsTheHost", "https://evil.com\\.mirval.example/", false},
        UrlCase{"BackslashBeforeUserinfo", "https://evil.com\\@mirval.example/", false},
        UrlCase{"EncodedDotInHost", "https://mirval.example%2eevil.com/", false},
        UrlCase{"TrailingDotIsAnotherName", "https://mirval.example./", false},
        UrlCase{"WebSocket", "wss://app.mirval.example/socket", false},
        UrlCase{"Ftp", "ftp://mirval.example/", false},
        UrlCase{"File", "file:///etc/passwd", false},
        UrlCase{"Mailto", "mailto:help@mirval.example", false},
        UrlCase{"Tel", "tel:+351000000", false},
        UrlCase{"JavaScript", "javascript:alert(1)", false}),
    case_name);

class IsBillingUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(IsBillingUrl, Decides) {
  const auto& c = GetParam();
  // The app host is passed in directly, rather than taken from the service config as above.
  EXPECT_EQ(is_billing_url("app.mirval.example", url_of(c.url)), c.want) << c.url;
}

// A match needs exactly the app host and a whole path segment equal to billing, case-sensitive. A
// word in the query, fragment or an opaque mailto path does not count, and neither does billings.
INSTANTIATE_TEST_SUITE_P(
    Table, IsBillingUrl,
    ::testing::Values(
        UrlCase{"BillingSegment", "https://app.mirval.example/panel/en/billing", true},
        UrlCase{"BillingInTheMiddle", "https://app.mirval.example/billing/invoices", true},
        UrlCase{"AnyScheme", "http://app.mirval.example/billing", true},
        UrlCase{"SegmentMustBeWhole", "https://app.mirval.example/panel/billings", false},
        UrlCase{"CaseSensitive", "https://app.mirval.example/Billing", false},
        UrlCase{"QueryNotPath", "https://app.mirval.example/x?billing", false},
        UrlCase{"FragmentNotPath", "https://app.mirval.example/x#billing", false},
        UrlCase{"OtherSubdomain", "https://help.mirval.example/billing", false},
        UrlCase{"SpoofedHost", "https://app.mirval.example.evil.com/billing", false},
        UrlCase{"UserinfoTrick", "https://app.mirval.example@evil.com/billing", false},
        UrlCase{"OpaquePath", "mailto:billing@app.mirval.example", false}),
    case_name);

// The main window on a web-app page, with the policy installed as at start-up.
class Navigation : public ::testing::Test {
 protected:
  // Windows made by create_app_window get the policy. A window built straight through the backend
  // does not (see WindowsWithoutThePolicyKeepTheEnginesWay).
  void SetUp() override {
    install_navigation_policy(t.app());
    ASSERT_TRUE(create_app_window(t.app(), "main", "https://app.mirval.example/chat/en/",
                                  platform::Visibility::Shown));
    // Drops the calls made while creating the window, so each test counts only its own.
    t.platform().recorder.clear();
  }
  std::string main_url() { return *t.platform().windows->current_url("main"); }
  // The atomic flag in AppState that the rows below expect to be set when a billing or payment
  // page is sent outside.
  bool reload_pending() { return t.app().state<AppState>()->reload_pending.load(); }

  testing::ShellApp t;
};

struct RowCase {
  const char* name;
  const char* url;
  NavigationDecision want;
  // Opened with the default handler, or none.
  const char* opened;
  // Whether exactly one save-file dialog is expected.
  bool save_dialog;
  // Whether reload_pending ends up set.
  bool reload;
};

class NavigationRows : public Navigation, public ::testing::WithParamInterface<RowCase> {};

// For each row: the decision comes back at once. After pumping, the main URL has moved only if the
// request was allowed, at most one opener call carries exactly the row's URL, and the save dialog
// count and reload flag match.
TEST_P(NavigationRows, FirstMatchingRowWins) {
  const auto& c = GetParam();
  const std::string before = main_url();
  EXPECT_EQ(t.platform().headless_windows().page_navigates("main", c.url), c.want);
  // Opening and dialogs are posted to the UI queue, so they show up only after pumping.
  t.pump();
  EXPECT_EQ(main_url(), c.want == NavigationDecision::Allow ? std::string(c.url) : before);
  auto opened = t.calls("opener.open_url");
  if (c.opened) {
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string("opener.open_url ") + c.opened);
  } else {
    EXPECT_TRUE(opened.empty());
  }
  EXPECT_EQ(t.calls("dialogs.save_file").size(), c.save_dialog ? 1u : 0u);
  EXPECT_EQ(reload_pending(), c.reload);
}

constexpr auto ALLOW = NavigationDecision::Allow;
constexpr auto BLOCK = NavigationDecision::Block;

// A service file under /api/files is saved unless it is HTML. In-app pages load. Billing and
// payment pages open outside and mark the reload. Other web addresses, spoofed hosts included, and
// mailto or tel open outside without marking it. Any other scheme is blocked with nothing opened.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigationRows,
    ::testing::Values(
        RowCase{"ServiceFileIsSaved", "https://app.mirval.example/api/files/c/report.pdf", BLOCK,
                nullptr, true, false},
        RowCase{"ServiceHtmlFileLoads", "https://app.mirval.example/api/files/c/page.html", ALLOW,
                nullptr, false, false},
        RowCase{"WebAppPageLoads", "https://app.mirval.example/panel/en/dashboard", ALLOW, nullptr,
                false, false},
        RowCase{"SignInPageLoads", "https://accounts.google.example/o/oauth2", ALLOW, nullptr,
                false, false},
        RowCase{"LocalPageLoads", "mirval-local://app.mirval-local.invalid/offline.html", ALLOW,
                nullptr, false, false},
        RowCase{"BillingGoesOutside", "https://app.mirval.example/panel/en/billing", BLOCK,
                "https://app.mirval.example/panel/en/billing", false, true},
        RowCase{"PaymentGoesOutside", "https://checkout.stripe.example/c/pay/1", BLOCK,
                "https://checkout.stripe.example/c/pay/1", false, true},
        RowCase{"PaypalGoesOutside", "https://www.paypal.example/checkout", BLOCK,
                "https://www.paypal.example/checkout", false, true},
        RowCase{"OtherSiteGoesOutside", "https://example.org/a?b=1", BLOCK,
                "https://example.org/a?b=1", false, false},
        RowCase{"SpoofedHostGoesOutside", "https://app.mirval.example.evil.com/", BLOCK,
                "https://app.mirval.example.evil.com/", false, false},
        RowCase{"MailtoOpensTheMailProgram", "mailto:help@mirval.example", BLOCK,
                "mailto:help@mirval.example", false, false},
        RowCase{"TelOpensTheDialler", "tel:+351000000", BLOCK, "tel:+351000000", false, false},
        RowCase{"WebSocketOpensNothing", "ws://app.mirval.example/socket", BLOCK, nullptr, false,
                false},
        RowCase{"FtpOpensNothing", "ftp://example.org/f", BLOCK, nullptr, false, false},
        RowCase{"FileOpensNothing", "file:///etc/passwd", BLOCK, nullptr, false, false},
        RowCase{"JavaScriptOpensNothing", "javascript:alert(1)", BLOCK, nullptr, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The link comes from win-2 while main shows a page whose path holds billing only inside the
// segment billing-history; the test still expects the reload to be marked.
TEST_F(Navigation, ExternalLinkWhileBillingIsShownMarksTheReload) {
  // The main window shows billing (loaded before the policy was asked, as after a redirect).
  ASSERT_TRUE(create_app_window(t.app(), "win-2", "https://app.mirval.example/",
                                platform::Visibility::Shown));
  auto& windows = t.platform().headless_windows();
  (void)windows.close("main");
  platform::WindowSpec plain;
  plain.label = "main";
  plain.url = "https://app.mirval.example/x/billing-history";
  ASSERT_TRUE(windows.build(plain));
  EXPECT_EQ(windows.page_navigates("win-2", "https://example.org/"), BLOCK);
  EXPECT_TRUE(reload_pending());
}

// With no main window the link still opens, but no reload is marked.
TEST_F(Navigation, ExternalLinkWithoutMainWindowStillOpens) {
  (void)t.platform().windows->close("main");
  open_external_link(t.app(), url_of("https://example.org/"));
  EXPECT_EQ(t.calls("opener.open_url").size(), 1u);
  EXPECT_FALSE(reload_pending());
}

// The opener's failure is swallowed: the decision is still Block and the page stays where it was.
TEST_F(Navigation, FailingOpenerIsIgnored) {
  t.platform().recorder.fail("opener.open_url", "no handler");
  EXPECT_EQ(t.platform().headless_windows().page_navigates("main", "https://example.org/"), BLOCK);
  EXPECT_EQ(main_url(), "https://app.mirval.example/chat/en/");
}

// The suggested name is decoded from the last path segment: Q1%20report%3F.pdf gives the space
// from %20, while the decoded question mark is gone, leaving Q1 report.pdf.
TEST_F(Navigation, ServiceFileSaveDialogStartsInDownloadsWithTheFileName) {
  t.platform().headless_dialogs().answer_save(t.local_file("out.pdf"));
  EXPECT_EQ(t.platform().headless_windows().page_navigates(
                "main", "https://app.mirval.example/api/files/c/Q1%20report%3F.pdf"),
            BLOCK);
  // The dialog waits for the UI queue: the engine's callback has returned first.
  EXPECT_TRUE(t.calls("dialogs.save_file").empty());
  t.pump();
  auto dialogs = t.platform().headless_dialogs().save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].suggested_name, "Q1 report.pdf");
  EXPECT_EQ(dialogs[0].start_folder, t.platform().known_folders->downloads());
  EXPECT_EQ(dialogs[0].parent_label, "main");
  EXPECT_TRUE(dialogs[0].title.empty());
  EXPECT_TRUE(dialogs[0].filters.empty());
}

// win-9 does not exist, so its dialog gets an empty parent label; the unparsable address opens no
// dialog, so only one dialog remains.
TEST_F(Navigation, SaveDialogOfAClosedWindowHasNoParent) {
  save_link_as(t.app(), "win-9", "https://app.mirval.example/api/files/c/a.txt");
  save_link_as(t.app(), "main", "not a url");
  t.pump();
  auto dialogs = t.platform().headless_dialogs().save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].parent_label, "");
}

TEST_F(Navigation, SaveDialogAnswerGoesToTheWiredListenerOnly) {
  struct Case {
    const char* name;
    bool wired;
    std::optional<std::string> answer;
  };
  // Chosen and cancelled answers are heard only when the callback is wired; when it is unwired,
  // the chosen path goes nowhere.
  const Case cases[] = {{"Chosen", true, t.local_file("a.txt")},
                        {"Cancelled", true, std::nullopt},
                        {"NobodyListens", false, t.local_file("a.txt")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::optional<std::string>>> heard;
    auto state = t.app().state<WebViewState>();
    // Reset on each pass, so the lambda from an earlier case, which holds a reference to a vector
    // that no longer exists, is never called.
    state->on_save_link_chosen = nullptr;
    if (c.wired) {
      state->on_save_link_chosen = [&heard](const Url& url, std::optional<std::string> path) {
        heard.emplace_back(url.href(), std::move(path));
      };
    }
    t.platform().headless_dialogs().answer_save(c.answer);
    save_link_as(t.app(), "main", "https://app.mirval.example/api/files/c/a.txt");
    t.pump();
    if (c.wired) {
      ASSERT_EQ(heard.size(), 1u);
      EXPECT_EQ(heard[0].first, "https://app.mirval.example/api/files/c/a.txt");
      EXPECT_EQ(heard[0].second, c.answer);
    }
    // Unwired, the answer is dropped: the dialog was all there was.
    EXPECT_EQ(t.calls("dialogs.save_file").size(), 1u);
    // The dialog is the only recorded call: whatever the answer, nothing else reaches the backend.
    EXPECT_EQ(t.platform().recorder.calls().size(), 1u);
    t.platform().recorder.clear();
  }
  // Unwires the callback from the last case, since its captured vector has gone out of scope.
  t.app().state<WebViewState>()->on_save_link_chosen = nullptr;
}

struct NewWindowCase {
  const char* name;
  const char* url;
  const char* main_url;  // where the asking window is afterwards
  const char* opened;
  bool save_dialog;
};

class NewWindowRows : public Navigation, public ::testing::WithParamInterface<NewWindowCase> {};

// A new-window request always reports true and never makes a window. An in-app page loads in the
// asking window, and the other outcomes follow the navigation rows.
TEST_P(NewWindowRows, NeverOpensAWindow) {
  const auto& c = GetParam();
  auto& windows = t.platform().headless_windows();
  EXPECT_TRUE(t.platform().headless_navigation().page_opens_window(windows, {"main", c.url}));
  t.pump();
  // Only main exists afterwards; no second window was built.
  EXPECT_EQ(windows.labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(main_url(), c.main_url);
  auto opened = t.calls("opener.open_url");
  EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
  // Guarded so that a wrong count does not also index an empty vector.
  if (c.opened && !opened.empty()) {
    EXPECT_EQ(opened[0], std::string("opener.open_url ") + c.opened);
  }
  EXPECT_EQ(t.calls("dialogs.save_file").size(), c.save_dialog ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewWindowRows,
    ::testing::Values(
        NewWindowCase{"ServiceFileIsSaved", "https://app.mirval.example/api/files/c/a/b.zip",
                      "https://app.mirval.example/chat/en/", nullptr, true},
        NewWindowCase{"WebAppPageOpensInTheSameWindow", "https://app.mirval.example/panel/en/brain",
                      "https://app.mirval.example/panel/en/brain", nullptr, false},
        NewWindowCase{"BillingGoesOutside", "https://app.mirval.example/billing",
                      "https://app.mirval.example/chat/en/", "https://app.mirval.example/billing",
                      false},
        NewWindowCase{"OtherSiteGoesOutside", "https://example.org/",
                      "https://app.mirval.example/chat/en/", "https://example.org/", false},
        NewWindowCase{"FtpOpensNothing", "ftp://example.org/",
                      "https://app.mirval.example/chat/en/", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// settings is built directly, so no policy applies: the navigation is allowed, the new-window
// request returns false for the engine to handle, and nothing is opened.
TEST_F(Navigation, WindowsWithoutThePolicyKeepTheEnginesWay) {
  platform::WindowSpec settings;
  settings.label = "settings";
  settings.url = "mirval-local://app.mirval-local.invalid/settings.html";
  ASSERT_TRUE(t.platform().windows->build(settings));
  auto& windows = t.platform().headless_windows();
  EXPECT_EQ(windows.page_navigates("settings", "https://example.org/"), ALLOW);
  EXPECT_FALSE(t.platform().headless_navigation().page_opens_window(
      windows, {"settings", "https://x.org/"}));
  EXPECT_TRUE(t.calls("opener.open_url").empty());
}

struct CommandCase {
  const char* name;
  const char* url;
  // Holds the expected error message; when empty, the call must succeed.
  std::optional<std::string> error;  // none: resolved with null and opened
};

class OpenExternalUrl : public ::testing::TestWithParam<CommandCase> {};

// On success the result is a JSON null and exactly one opener call was made. On error the message
// must match and nothing was opened.
TEST_P(OpenExternalUrl, Answers) {
  const auto& c = GetParam();
  testing::ShellApp t;
  auto got = open_external_url(t.app(), c.url);
  if (c.error) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, *c.error);
    EXPECT_TRUE(t.calls("opener.open_url").empty());
  } else {
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(got->is_null());
    EXPECT_EQ(t.calls("opener.open_url").size(), 1u);
  }
}

// Only http and https are opened. Parse failures come back with the parser's own text, while
// parsed URLs with other schemes get blocked url.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenExternalUrl,
    ::testing::Values(
        CommandCase{"Https", "https://example.org/", std::nullopt},
        CommandCase{"Http", "http://example.org/", std::nullopt},
        CommandCase{"Relative", "/chat", std::string("relative URL without a base")},
        CommandCase{"EmptyHost", "https://", std::string("empty host")},
        CommandCase{"BadPort", "https://example.org:99999/", std::string("invalid port number")},
        CommandCase{"Mailto", "mailto:help@mirval.example", std::string("blocked url")},
        CommandCase{"JavaScript", "javascript:alert(1)", std::string("blocked url")},
        CommandCase{"File", "file:///etc/passwd", std::string("blocked url")}),
    [](const auto& info) { return std::string(info.param.name); });

// A payment host opened through the command marks the reload, just as a blocked navigation to it
// does.
TEST(OpenExternalUrl, PaymentPageMarksTheReload) {
  testing::ShellApp t;
  ASSERT_TRUE(open_external_url(t.app(), "https://billing.stripe.example/p/session"));
  EXPECT_TRUE(t.app().state<AppState>()->reload_pending.load());
}

class OpenSiteUrl : public ::testing::TestWithParam<CommandCase> {};

// The opener receives the href of the parsed URL, not the raw text. This command never marks the
// reload, even for a billing page.
TEST_P(OpenSiteUrl, Answers) {
  const auto& c = GetParam();
  testing::ShellApp t;
  auto got = open_site_url(t.app(), c.url);
  if (c.error) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, *c.error);
    EXPECT_TRUE(t.calls("opener.open_url").empty());
  } else {
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(t.calls("opener.open_url"),
              std::vector<std::string>{"opener.open_url " + url_of(c.url).href()});
  }
  EXPECT_FALSE(t.app().state<AppState>()->reload_pending.load());
}

// Stricter than is_in_app_url: plain http fails, and the host must be the service domain or one of
// its subdomains. A text with no scheme fails to parse before any host check.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenSiteUrl,
    ::testing::Values(
        CommandCase{"BareDomain", "https://mirval.example/terms", std::nullopt},
        CommandCase{"Subdomain", "https://help.mirval.example/en", std::nullopt},
        CommandCase{"BillingIsNoReload", "https://app.mirval.example/billing", std::nullopt},
        CommandCase{"PlainHttp", "http://mirval.example/", std::string("blocked url")},
        CommandCase{"OtherSite", "https://example.org/", std::string("blocked url")},
        CommandCase{"EvilPrefix", "https://evilmirval.example/", std::string("blocked url")},
        CommandCase{"DomainThenEvil", "https://mirval.example.evil.com/",
                    std::string("blocked url")},
        CommandCase{"UserinfoTrick", "https://mirval.example@evil.com/",
                    std::string("blocked url")},
        CommandCase{"Backslash", "https://evil.com\\.mirval.example/", std::string("blocked url")},
        CommandCase{"NotAUrl", "mirval.example", std::string("relative URL without a base")}),
    [](const auto& info) { return std::string(info.param.name); });

// An opener failure becomes the command's error, carrying the opener's own text.
TEST(OpenSiteUrl, RejectsWithTheOpenersText) {
  testing::ShellApp t;
  t.platform().recorder.fail("opener.open_url", "no default browser");
  auto got = open_site_url(t.app(), "https://mirval.example/");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "no default browser");
}

}  // namespace
}  // namespace mirval::webview
