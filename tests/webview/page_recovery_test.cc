#include "webview/page_recovery.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/shell_app.h"
#include "webview/app_windows.h"
#include "webview/web_view_handlers.h"

namespace mirval::webview {
namespace {

using namespace std::chrono_literals;
using platform::WebProcessEnd;

const std::string CHAT = "https://app.mirval.example/chat";

class PageRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    install_page_recovery(t.app());
    t.runtime().open_gate();
    ASSERT_TRUE(create_app_window(t.app(), "main", CHAT, platform::Visibility::Shown));
    t.platform().recorder.clear();
  }

  auto& events() { return t.platform().headless_web_view_events(); }

  // Pumps the UI queue until `done` holds, for work that a task posts once the clock moved.
  bool pump_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      t.pump();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Lets the task waiting out the 10 s see the time pass.
  void pass_unanswered_time() {
    ASSERT_TRUE(t.clock().wait_for_waiters(1));
    t.clock().advance(10s);
  }

  testing::ShellApp t;
};

// Each end, at its time: the window loads its page again, or, past three ends in a minute, shows
// that the page stopped. Ends the program asked for are no fault of the page and never count.
TEST_F(PageRecovery, AnEndedPageComesBackAtMostThreeTimesAMinute) {
  struct End {
    std::chrono::milliseconds at;
    WebProcessEnd why;
    const char* want;  // "reload" or "stopped"
  };
  struct Case {
    const char* name;
    std::vector<End> ends;
  };
  const Case cases[] = {
      {"the fourth crash in a minute stops",
       {{0ms, WebProcessEnd::Crashed, "reload"},
        {1s, WebProcessEnd::Crashed, "reload"},
        {2s, WebProcessEnd::ExceededMemory, "reload"},
        {3s, WebProcessEnd::Crashed, "stopped"}}},
      {"a crash a minute after the first counts afresh",
       {{0ms, WebProcessEnd::Crashed, "reload"},
        {20s, WebProcessEnd::Crashed, "reload"},
        {40s, WebProcessEnd::Crashed, "reload"},
        {60s, WebProcessEnd::Crashed, "reload"}}},
      {"ends the program asked for do not count",
       {{0ms, WebProcessEnd::EndedByProgram, "reload"},
        {1s, WebProcessEnd::EndedByProgram, "reload"},
        {2s, WebProcessEnd::Crashed, "reload"},
        {3s, WebProcessEnd::EndedByProgram, "reload"},
        {4s, WebProcessEnd::Crashed, "reload"},
        {5s, WebProcessEnd::Crashed, "reload"},
        {6s, WebProcessEnd::Crashed, "stopped"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShellApp fresh;
    install_page_recovery(fresh.app());
    ASSERT_TRUE(create_app_window(fresh.app(), "main", CHAT, platform::Visibility::Shown));
    std::chrono::milliseconds now = 0ms;
    for (const End& end : c.ends) {
      fresh.clock().advance(end.at - now);
      now = end.at;
      fresh.platform().recorder.clear();
      ASSERT_TRUE(fresh.platform().headless_web_view_events().end_web_process("main", end.why));
      fresh.pump();
      const auto reloads = fresh.platform().recorder.calls_starting("windows.reload");
      const auto navigations = fresh.platform().recorder.calls_starting("windows.navigate");
      if (std::string(end.want) == "reload") {
        EXPECT_EQ(reloads.size(), 1u) << end.at.count();
        EXPECT_TRUE(navigations.empty()) << end.at.count();
      } else {
        EXPECT_TRUE(reloads.empty()) << end.at.count();
        ASSERT_EQ(navigations.size(), 1u);
        EXPECT_NE(navigations[0].find(offline_page_url("stopped", CHAT)), std::string::npos)
            << navigations[0];
      }
    }
  }
}

TEST_F(PageRecovery, APageThatDoesNotAnswerFor10sIsPutToTheOwner) {
  ASSERT_TRUE(events().set_page_responsive("main", false));
  t.pump();
  t.pump();
  EXPECT_TRUE(t.platform().headless_dialogs().messages().empty());
  t.platform().headless_dialogs().answer_message(1);  // Reload
  pass_unanswered_time();
  ASSERT_TRUE(pump_until([&] { return !t.platform().headless_dialogs().messages().empty(); }));
  const auto asked = t.platform().headless_dialogs().messages();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].parent_label, "main");
  EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Wait", "Reload"}));
  // Reloading ends the stuck process; its end loads the page again.
  EXPECT_EQ(t.calls("windows.end_web_process").size(), 1u);
  ASSERT_TRUE(events().end_web_process("main", WebProcessEnd::EndedByProgram));
  t.pump();
  EXPECT_EQ(t.calls("windows.reload").size(), 1u);
}

TEST_F(PageRecovery, APageThatAnswersAgainIsNotAskedAbout) {
  ASSERT_TRUE(events().set_page_responsive("main", false));
  t.pump();
  ASSERT_TRUE(events().set_page_responsive("main", true));
  t.pump();
  pass_unanswered_time();
  // The waiting task posts its look once it woke; there is nothing left to ask by then.
  for (int i = 0; i < 50; ++i) {
    t.pump();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(t.platform().headless_dialogs().messages().empty());
}

TEST_F(PageRecovery, WaitingAsksAgainAfterAsLongAgain) {
  ASSERT_TRUE(events().set_page_responsive("main", false));
  t.pump();
  t.platform().headless_dialogs().answer_message(0);  // Wait
  pass_unanswered_time();
  ASSERT_TRUE(pump_until([&] { return t.platform().headless_dialogs().messages().size() == 1; }));
  EXPECT_TRUE(t.calls("windows.end_web_process").empty());
  t.platform().headless_dialogs().answer_message(1);
  pass_unanswered_time();
  ASSERT_TRUE(pump_until([&] { return t.platform().headless_dialogs().messages().size() == 2; }));
  EXPECT_EQ(t.calls("windows.end_web_process").size(), 1u);
}

// Reload from the menu or the keyboard: a page that answers reloads; a stuck one would stay
// stuck in its process, which is ended first.
TEST_F(PageRecovery, ReloadEndsAStuckPageFirst) {
  reload_page(t.app(), "main");
  EXPECT_EQ(t.calls("windows.reload").size(), 1u);
  EXPECT_TRUE(t.calls("windows.end_web_process").empty());
  ASSERT_TRUE(events().set_page_responsive("main", false));
  t.pump();
  reload_page(t.app(), "main");
  EXPECT_EQ(t.calls("windows.reload").size(), 1u);
  EXPECT_EQ(t.calls("windows.end_web_process").size(), 1u);
}

}  // namespace
}  // namespace mirval::webview
