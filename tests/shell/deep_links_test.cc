#include "shell/deep_links.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell/run.h"
#include "shell/setup.h"
#include "support/shell_app.h"
#include "webview/main_window_fixture.h"

namespace mirval {
namespace {

using webview::testing::FORWARD;
using webview::testing::MainWindow;
using webview::testing::START;

// Every expected address below is built on this origin. The cases show that only a value with a
// slash right after the host counts as part of the web app.
constexpr const char* ORIGIN = "https://app.mirval.example";

// A --goto row: the argument list, with or without the program name, and the address expected, or
// nullopt when no value qualifies.
struct GotoCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> want;
};

class FindGotoUrl : public ::testing::TestWithParam<GotoCase> {};

TEST_P(FindGotoUrl, Finds) { EXPECT_EQ(find_goto_url(ORIGIN, GetParam().args), GetParam().want); }

// An accepted value starts with the origin followed by a slash, matched in exact case, and is
// returned unchanged, spaces included. A bare origin, a longer host, userinfo and other sites are
// refused. The word after --goto is taken as its value even when it is --goto, and the first
// acceptable value among several wins.
INSTANTIATE_TEST_SUITE_P(
    Table, FindGotoUrl,
    ::testing::Values(
        GotoCase{"WebAppUrl",
                 {"mirval", "--goto", "https://app.mirval.example/chat/1"},
                 "https://app.mirval.example/chat/1"},
        GotoCase{"BareOriginWithSlash",
                 {"mirval", "--goto", "https://app.mirval.example/"},
                 "https://app.mirval.example/"},
        GotoCase{"KeptUnchanged",
                 {"--goto", "https://app.mirval.example/a b?c#d"},
                 "https://app.mirval.example/a b?c#d"},
        GotoCase{"BareOriginWithoutSlash", {"--goto", "https://app.mirval.example"}, std::nullopt},
        GotoCase{"OriginAsPrefixOfAnotherHost",
                 {"--goto", "https://app.mirval.example.evil.com/"},
                 std::nullopt},
        GotoCase{"UserinfoTrick", {"--goto", "https://app.mirval.example@evil.com/"}, std::nullopt},
        GotoCase{"OtherSite", {"--goto", "https://example.org/"}, std::nullopt},
        GotoCase{"LetterCaseMatters", {"--goto", "HTTPS://app.mirval.example/"}, std::nullopt},
        GotoCase{"OptionCaseMatters", {"--GOTO", "https://app.mirval.example/"}, std::nullopt},
        GotoCase{"NoValue", {"mirval", "--goto"}, std::nullopt},
        GotoCase{"ValueIsNeverAnOption",
                 {"--goto", "--goto", "https://app.mirval.example/x"},
                 std::nullopt},
        GotoCase{"LaterGotoCounts",
                 {"--goto", "https://example.org/", "--goto", "https://app.mirval.example/x"},
                 "https://app.mirval.example/x"},
        GotoCase{
            "FirstGoodOneWins",
            {"--goto", "https://app.mirval.example/1", "--goto", "https://app.mirval.example/2"},
            "https://app.mirval.example/1"},
        GotoCase{"NoArguments", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// One link row: the link as it arrives, and the web-app address it maps to.
struct LinkCase {
  const char* name;
  const char* link;
  // The target, or none when the main window only comes forward (or nothing happens).
  std::optional<std::string> target;
};

class DeepLinkTarget : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepLinkTarget, Resolves) {
  EXPECT_EQ(deep_link_target(ORIGIN, GetParam().link), GetParam().target);
}

// Only the lower-case prefix is stripped, together with any further slashes or a repeated prefix.
// The remainder is appended to the origin as a path, so userinfo stays in the path and the host
// does not change. An upper-case scheme is not stripped and lands whole in the path, while a
// foreign scheme or a bare path gives nothing. An empty remainder gives nothing, as does the
// single segment auth-done with a query or trailing slash; auth-done2 is an ordinary path.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkTarget,
    ::testing::Values(
        LinkCase{"ChatWithQuery", "mirval://chat/123?tab=2",
                 "https://app.mirval.example/chat/123?tab=2"},
        LinkCase{"ThreeSlashesLikeTwo", "mirval:///chat/123?tab=2",
                 "https://app.mirval.example/chat/123?tab=2"},
        LinkCase{"RepeatedPrefix", "mirval://mirval://panel", "https://app.mirval.example/panel"},
        LinkCase{"Fragment", "mirval://chat#m5", "https://app.mirval.example/chat#m5"},
        LinkCase{"BarePrefix", "mirval://", std::nullopt},
        LinkCase{"OnlySlashes", "mirval:////", std::nullopt},
        LinkCase{"AuthDone", "mirval://auth-done", std::nullopt},
        LinkCase{"AuthDoneWithQuery", "mirval://auth-done?ok=1", std::nullopt},
        LinkCase{"AuthDoneWithSlash", "mirval://auth-done/", std::nullopt},
        LinkCase{"AuthDoneIsOneWholeSegment", "mirval://auth-done2",
                 "https://app.mirval.example/auth-done2"},
        LinkCase{"UpperCaseScheme", "MIRVAL://chat", "https://app.mirval.example/MIRVAL://chat"},
        LinkCase{"UserinfoStaysInThePath", "mirval://@evil.com/x",
                 "https://app.mirval.example/@evil.com/x"},
        LinkCase{"ForeignScheme", "https://app.mirval.example/chat", std::nullopt},
        LinkCase{"NotAUrl", "chat/123", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, LinkNavigatesAndTellsThePage) {
  // A link navigates the main window and makes it visible, then tells the page through one
  // mirdesktop CustomEvent of type open that carries the address.
  handle_deep_link(t.app(), "mirval://chat/123?tab=2");
  EXPECT_EQ(main_url(), "https://app.mirval.example/chat/123?tab=2");
  EXPECT_TRUE(t.platform().windows->is_visible("main"));
  EXPECT_EQ(evals(), std::vector<std::string>{
                         "window.dispatchEvent(new CustomEvent('mirdesktop',{detail:{\"type\":"
                         "\"open\",\"url\":\"https://app.mirval.example/chat/123?tab=2\"}}))"});
}

TEST_F(MainWindow, QuotesLeaveTheEventButNotTheNavigation) {
  // The navigation keeps the apostrophe and percent-encodes the double quote and the angle
  // brackets. The event drops the apostrophe and backslash-escapes the double quote.
  handle_deep_link(t.app(), "mirval://chat/it's\"</script>");
  EXPECT_EQ(main_url(), "https://app.mirval.example/chat/it's%22%3C/script%3E");
  // The address is a JSON string: neither a quote nor markup can end it.
  EXPECT_EQ(evals(),
            std::vector<std::string>{
                "window.dispatchEvent(new CustomEvent('mirdesktop',{detail:{\"type\":"
                "\"open\",\"url\":\"https://app.mirval.example/chat/its\\\"</script>\"}}))"});
}

TEST_F(MainWindow, AuthDoneOnlyBringsTheWindowForward) {
  // auth-done, with any query, only brings the main window forward. The window calls equal the
  // FORWARD sequence, no event is sent, and the address stays at START.
  handle_deep_link(t.app(), "mirval://auth-done?x=1");
  EXPECT_EQ(window_calls(), FORWARD);
  EXPECT_TRUE(evals().empty());
  EXPECT_EQ(main_url(), START);
}

TEST_F(MainWindow, ForeignSchemeDoesNothing) {
  handle_deep_link(t.app(), "https://app.mirval.example/chat");
  // "::" is not a link at all. Neither it nor a plain web address causes any window call.
  handle_deep_link(t.app(), "::");
  EXPECT_TRUE(window_calls().empty());
}

TEST_F(MainWindow, BillingLinkGoesToTheBrowser) {
  // The billing path is opened in the external browser through the opener, while the main window
  // stays on START.
  handle_deep_link(t.app(), "mirval://panel/en/billing");
  EXPECT_EQ(main_url(), START);
  EXPECT_EQ(
      t.calls("opener.open_url"),
      std::vector<std::string>{"opener.open_url https://app.mirval.example/panel/en/billing"});
}

TEST_F(MainWindow, LinkEventsAreAllOrNone) {
  // One bad address in a batch drops the whole batch. A good batch is handled in order, so the
  // window ends on the last link and each link sends its own event.
  on_deep_link_event(t.app(), {"mirval://chat/1", "not a url", "mirval://chat/2"});
  EXPECT_TRUE(window_calls().empty());
  on_deep_link_event(t.app(), {"mirval://chat/1", "mirval://chat/2"});
  EXPECT_EQ(main_url(), "https://app.mirval.example/chat/2");
  EXPECT_EQ(evals().size(), 2u);
}

// A second-launch row: that launch's arguments, the address the main window ends on, and whether
// the page gets an open event.
struct SecondCase {
  const char* name;
  std::vector<std::string> args;
  std::string url;  // where the main window ends up
  bool event;
};

class SecondInstance : public MainWindow, public ::testing::WithParamInterface<SecondCase> {};

TEST_P(SecondInstance, HandsOver) {
  const auto& c = GetParam();
  // Hands the running app the second launch's arguments and working directory. The first five
  // window calls must equal FORWARD, so the window comes forward before anything else happens.
  on_second_instance(t.app(), c.args, "/somewhere");
  EXPECT_TRUE(t.platform().windows->is_visible("main"));
  auto calls = window_calls();
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5), FORWARD);
  EXPECT_EQ(main_url(), c.url);
  EXPECT_EQ(evals().size(), c.event ? 1u : 0u);
}

// A link wins over --goto, and only the first link is used. --goto moves the window only when its
// value is under the origin, and only a link sends an event. A bare prefix, an upper-case scheme,
// --minimized or no arguments leave the window on START.
INSTANTIATE_TEST_SUITE_P(
    Table, SecondInstance,
    ::testing::Values(
        SecondCase{"BarePrefix", {"mirval", "mirval://"}, START, false},
        SecondCase{"Link",
                   {"mirval", "mirval://chat/123?tab=2"},
                   "https://app.mirval.example/chat/123?tab=2",
                   true},
        SecondCase{"Goto",
                   {"mirval", "--goto", "https://app.mirval.example/panel/en/brain"},
                   "https://app.mirval.example/panel/en/brain",
                   false},
        SecondCase{"GotoElsewhere", {"mirval", "--goto", "https://example.org/"}, START, false},
        SecondCase{"LinkBeatsGoto",
                   {"mirval", "--goto", "https://app.mirval.example/a", "mirval://chat/9"},
                   "https://app.mirval.example/chat/9",
                   true},
        SecondCase{"FirstLinkOnly",
                   {"mirval", "mirval://chat/1", "mirval://chat/2"},
                   "https://app.mirval.example/chat/1",
                   true},
        SecondCase{"LinkPrefixIsCaseSensitive", {"mirval", "MIRVAL://chat/1"}, START, false},
        SecondCase{"Minimized", {"mirval", "--minimized"}, START, false},
        SecondCase{"NothingAtAll", {}, START, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecondInstance, SecondLaunchHandsItsGotoToTheRunningOne) {
  testing::ShellApp first;
  // The first instance must come up as primary and finish setup before a later acquire can find
  // it. pump then runs what start-up queued, so the window starts on START.
  ASSERT_EQ(start_services(first.app(), "/"), StartOutcome::Primary);
  ASSERT_TRUE(setup_app(first.app(), StartMode::Normal));
  first.pump();

  // A later launch in the same session reaches the same single-instance service.
  auto role = first.platform().single_instance->acquire(
      {"mirval", "--goto", "https://app.mirval.example/chat/7"}, "/tmp", nullptr);
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, platform::InstanceRole::Secondary);
  // The hand-over arrives on the running instance's UI queue.
  EXPECT_EQ(*first.platform().windows->current_url("main"), START);
  // The hand-over waits on the UI queue: the window is still on START until pump runs it, and then
  // it shows the --goto address.
  first.pump();
  EXPECT_EQ(*first.platform().windows->current_url("main"), "https://app.mirval.example/chat/7");
}

}  // namespace
}  // namespace mirval
