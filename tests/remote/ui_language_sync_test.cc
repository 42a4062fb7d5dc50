/*
 * Tests that a sync of the interface language asks the service's /api/ui/lang once while a token
 * is held. It takes only some codes, each in one exact form. An accepted new code updates the
 * language preference, writes the account language file and rebuilds the tray menu once; anything
 * else leaves all three alone, and a 401 signs out with one notice. FocusSync builds an app
 * without background loops, so window focus is the only trigger. Other tests cover a session reset
 * between syncs and two concurrent syncs of the same code.
 */
#include "remote/ui_language_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/file_io.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "core/settings.h"
#include "remote/api_client.h"
#include "remote/http_client.h"
#include "remote/remote_commands.h"
#include "remote_fixture.h"
#include "shell/main_window_events.h"
#include "shell/setup.h"

namespace mirval::remote {
namespace {

using namespace testing;

const std::string TOKEN = jwt(R"({"sub":"u1"})");

class LanguageSync : public RemoteTest {
 protected:
  // Pumping first lets queued work from the sync reach the recorder, so the count of tray.set_menu
  // calls is the number of menu rebuilds so far.
  std::size_t rebuilds() {
    t.pump();
    return recorder().calls_starting("tray.set_menu").size();
  }
};

struct LangCase {
  const char* name;
  Reply reply;
  std::optional<std::string> want;  // the preference afterwards; it starts as "pt"
  // When true, the reply must drop the held token and raise exactly one notice.
  bool signs_out = false;
};

class LanguageReply : public LanguageSync, public ::testing::WithParamInterface<LangCase> {};

TEST_P(LanguageReply, OnlyAKnownNewCodeChangesTheLanguage) {
  const LangCase& c = GetParam();
  service->on("GET", "/api/ui/lang", c.reply);
  hold(TOKEN);
  app().context().language_preference.set("pt");
  // Every case starts at "pt", so it changes the language only when its wanted value differs; for
  // example SameCode wants "pt", so changes is false and neither a file nor a rebuild is expected.
  const bool changes = c.want != std::optional<std::string>("pt");

  sync_ui_language(app());

  EXPECT_EQ(service->requests_to("/api/ui/lang").size(), 1u);
  EXPECT_EQ(app().context().language_preference.get(), c.want);
  if (changes) {
    // The two letters alone, no line end.
    EXPECT_EQ(mirval::testing::read_test_file(account_lang_path(app())), *c.want);
  } else {
    // An unchanged preference must not create the account language file at all.
    EXPECT_FALSE(path_exists(account_lang_path(app())));
  }
  // One rebuild per actual change: a rejected or repeated code rebuilds nothing.
  EXPECT_EQ(rebuilds(), changes ? 1u : 0u);
  EXPECT_EQ(current_token(app()).has_value(), !c.signs_out);
  EXPECT_EQ(notices().size(), c.signs_out ? 1u : 0u);
}

Reply lang(std::string body, int status = 200) { return Reply{status, std::move(body)}; }

// Only "br", "es" and "en" in exactly that form change the language here, and extra fields beside
// "lang" are ignored. Upper case, region tags, padding, a wrong type, another key, a non-object,
// non-JSON and a 500 all keep "pt"; only the 401 signs out.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageReply,
    ::testing::Values(LangCase{"Brazilian", lang(R"({"lang":"br","other":1})"), "br"},
                      LangCase{"Spanish", lang(R"({"lang":"es"})"), "es"},
                      LangCase{"English", lang(R"({"lang":"en"})"), "en"},
                      LangCase{"SameCode", lang(R"({"lang":"pt"})"), "pt"},
                      LangCase{"UpperCase", lang(R"({"lang":"BR"})"), "pt"},
                      LangCase{"RegionalTag", lang(R"({"lang":"pt-BR"})"), "pt"},
                      LangCase{"UnknownCode", lang(R"({"lang":"fr"})"), "pt"},
                      LangCase{"PaddedCode", lang(R"({"lang":" br"})"), "pt"},
                      LangCase{"NotAString", lang(R"({"lang":2})"), "pt"},
                      LangCase{"Missing", lang(R"({"language":"br"})"), "pt"},
                      LangCase{"NotAnObject", lang(R"("br")"), "pt"},
                      LangCase{"NotJson", lang("br"), "pt"},
                      LangCase{"ServerError", lang(R"({"lang":"br"})", 500), "pt"},
                      LangCase{"Unauthorized", lang(R"({"lang":"br"})", 401), "pt", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanguageSync, SignedOutAsksNothing) {
  service->on("GET", "/api/ui/lang", Reply{200, R"({"lang":"br"})"});
  sync_ui_language(app());
  // With no token the sync returns before any request, and the preference stays unset.
  EXPECT_TRUE(service->requests().empty());
  EXPECT_FALSE(app().context().language_preference.get());
}

// The main window's focus handler on an application without setup's background loops, so
// only a focus can start a sync: a main window and another one, a test service, tasks running.
class FocusSync : public ::testing::Test {
 protected:
  // Starts a test service with a real HTTP client and wires service events, but none of setup's
  // loops, so focus events alone drive each sync here.
  FocusSync() {
    service = mirval::testing::start_service_for(t);
    auto registered = register_service_addresses(app());
    if (!registered) throw std::runtime_error(registered.error().message);
    (void)create_dirs(t.local_dir());
    auto remote = std::make_shared<RemoteState>();
    auto client =
        HttpClient::create(service_client_config(app().config().identity, service_config(app())));
    if (!client) throw std::runtime_error(client.error().message);
    remote->http_client = client.release_value();
    wire_service_events(app(), *remote);
    app().manage(remote);
    app().manage(std::make_shared<AppState>(Settings{}));
    // Every window's events go to the main window handler, which must itself ignore windows other
    // than "main".
    t.platform().windows->on_window_event(
        [this](const std::string& label, platform::WindowEvent& e) {
          on_main_window_event(app(), label, e);
        });
    for (const char* label : {"main", "settings"}) {
      platform::WindowSpec spec;
      spec.label = label;
      (void)t.platform().windows->build(spec);
    }
    t.runtime().open_gate();
  }
  ~FocusSync() override {
    // Shutting the clock down ends any wait on it before the service stops.
    t.clock().shut_down();
    service->stop();
  }

  App& app() { return t.app(); }
  void emit(const char* label, platform::WindowEventKind kind) {
    (void)t.platform().headless_windows().emit(label, kind);
  }

  std::unique_ptr<TestService> service;
  mirval::testing::TestApp t;
};

// Each focus of the main window starts a sync while a token is held; signed out, or on another
// window's focus, the service is not asked.
TEST_F(FocusSync, FocusOfTheMainWindowSyncsWhileSignedIn) {
  service->on("GET", "/api/ui/lang", Reply{200, R"({"lang":"br"})"});
  // Still signed out: this focus must not reach the service.
  emit("main", platform::WindowEventKind::Focused);
  app().state<RemoteState>()->token.set(TOKEN);
  // Signed in, but a focus of the settings window and then a loss of focus: neither may ask.
  emit("settings", platform::WindowEventKind::Focused);
  emit("main", platform::WindowEventKind::Unfocused);
  // Only these two focuses should each send one request.
  emit("main", platform::WindowEventKind::Focused);
  emit("main", platform::WindowEventKind::Focused);

  // Syncs run off the test thread, so the test polls in real time every 5 ms, giving up after 20
  // seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The sync that changed the preference writes the file last.
  while (service->requests_to("/api/ui/lang").size() < 2 ||
         !path_exists(account_lang_path(app()))) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the focus started no sync";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Checked after the wait, so one more request than the two focuses would still fail the test.
  EXPECT_EQ(service->requests_to("/api/ui/lang").size(), 2u);
  EXPECT_EQ(mirval::testing::read_test_file(account_lang_path(app())), "br");
  EXPECT_EQ(app().context().language_preference.get(), "br");
}

TEST_F(LanguageSync, AfterASessionResetTheNextSyncRestoresBoth) {
  service->on("GET", "/api/ui/lang", Reply{200, R"({"lang":"br"})"});
  hold(TOKEN);
  sync_ui_language(app());
  ASSERT_EQ(app().context().language_preference.get(), "br");

  // Another user signs in: the reset forgets the language and its file.
  ASSERT_TRUE(set_auth_token(app(), jwt(R"({"sub":"u2"})")));
  EXPECT_FALSE(app().context().language_preference.get());
  EXPECT_FALSE(path_exists(account_lang_path(app())));

  // The reset cleared the stored preference, so the same "br" counts as new again and is both
  // stored and written.
  sync_ui_language(app());
  EXPECT_EQ(app().context().language_preference.get(), "br");
  EXPECT_EQ(mirval::testing::read_test_file(account_lang_path(app())), "br");
}

TEST_F(LanguageSync, TwoSyncsOfTheSameCodeRebuildOnce) {
  // Both requests are in flight before either is answered.
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  service->on("GET", "/api/ui/lang", [&](const test_service::RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++arrived;
    cv.notify_all();
    // Each handler waits, at most 10 seconds, until both requests have arrived, so both syncs read
    // the old "pt" before either applies "br".
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; });
    return Reply{200, R"({"lang":"br"})"};
  });
  hold(TOKEN);
  app().context().language_preference.set("pt");

  std::thread first([&] { sync_ui_language(app()); });
  std::thread second([&] { sync_ui_language(app()); });
  first.join();
  second.join();

  EXPECT_EQ(arrived, 2);
  EXPECT_EQ(app().context().language_preference.get(), "br");
  EXPECT_EQ(mirval::testing::read_test_file(account_lang_path(app())), "br");
  // Though both syncs saw a change from "pt", the menu is rebuilt only once.
  EXPECT_EQ(rebuilds(), 1u);
  // The rebuilt menu is in the new language.
  auto menu = t.platform().headless_tray().spec()->menu;
  ASSERT_FALSE(menu.entries.empty());
  EXPECT_EQ(menu.entries[0].label, "Abrir MIRVAL");
}

}  // namespace
}  // namespace mirval::remote
