#include "remote/remote_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/file_io.h"
#include "core/app_state.h"
#include "remote/api_client.h"
#include "remote/session_token.h"
#include "remote/social_login.h"
#include "remote/ui_language_sync.h"
#include "remote_fixture.h"
#include "shell/command_router.h"

namespace mirval::remote {
namespace {

using namespace testing;

const std::string USER_1 = jwt(R"({"sub":"u1","n":1})");
const std::string USER_1_AGAIN = jwt(R"({"sub":"u1","n":2})");
const std::string USER_2 = jwt(R"({"sub":"u2"})");
const std::string NUMBER_42 = jwt(R"({"sub":42})");
const std::string TEXT_42 = jwt(R"({"sub":"42"})");

class SessionTest : public RemoteTest {
 protected:
  // Calls a command the way a page does, through the router.
  Result<json> call(const std::string& command, json arguments = json::object(),
                    const std::string& window = "main") {
    std::optional<Result<json>> answer;
    dispatch_command(app(), CommandCall{command, std::move(arguments), window, false},
                     CommandReply([&](Result<json> outcome) { answer = std::move(outcome); }));
    if (!answer) return Error("no answer");
    return std::move(*answer);
  }

  void open_window(const std::string& label, const std::string& url = "about:blank") {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = url;
    ASSERT_TRUE(app().platform().windows->build(spec));
  }

  // What a session leaves behind: the account language, a shown notification id, an unread
  // count and the session's windows.
  void leave_session_marks() {
    mirval::testing::write_test_file(account_lang_path(app()), "es");
    app().context().language_preference.set("es");
    app().state<AppState>()->seen_notification_ids.set({"n-1"});
    (void)app().platform().tray->set_tooltip("MIRVAL \u2014 3 new");
    for (const char* label : {"approval", "limit", "update", "settings", "pair"})
      open_window(label);
  }

  // True when every mark of leave_session_marks is gone, false when every one is still there.
  std::optional<bool> session_was_reset() {
    auto& windows = *app().platform().windows;
    const bool lang_gone = !path_exists(account_lang_path(app()));
    const bool preference_gone = !app().context().language_preference.get();
    const bool seen_gone = app().state<AppState>()->seen_notification_ids.get().empty();
    const bool tooltip_reset = t.platform().headless_tray().spec()->tooltip == "MIRVAL";
    const bool windows_closed =
        !windows.exists("approval") && !windows.exists("limit") && !windows.exists("update");
    EXPECT_TRUE(windows.exists("settings") && windows.exists("pair") && windows.exists("main"));
    std::vector<bool> all = {lang_gone, preference_gone, seen_gone, tooltip_reset, windows_closed};
    if (std::all_of(all.begin(), all.end(), [](bool b) { return b; })) return true;
    if (std::none_of(all.begin(), all.end(), [](bool b) { return b; })) return false;
    return std::nullopt;
  }

  std::size_t index_of(std::string_view prefix) {
    auto calls = recorder().calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (std::string_view(calls[i]).starts_with(prefix)) return i;
    }
    return calls.size();
  }
};

struct TokenCase {
  const char* name;
  std::optional<std::string> held;
  std::string given;
  bool stored;  // held, written to "token.bin" and the device loop woken
  bool reset;
};

class SetAuthToken : public SessionTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(SetAuthToken, StoresWritesWakesAndResetsForANewUser) {
  const TokenCase& c = GetParam();
  remote()->token.set(c.held);
  if (c.held) save_stored(*c.held);
  (void)remote()->wake.take();
  leave_session_marks();
  recorder().clear();

  auto answer = call("set_auth_token", json{{"token", c.given}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, json(nullptr));

  EXPECT_EQ(current_token(app()), c.stored ? std::optional(c.given) : c.held);
  EXPECT_EQ(stored_token(), c.stored ? std::optional(c.given) : c.held);
  EXPECT_EQ(recorder().calls_starting("data_protection.protect").size(), c.stored ? 1u : 0u);
  EXPECT_EQ(remote()->wake.take(), c.stored);
  EXPECT_EQ(session_was_reset(), c.reset);
  // The reset runs after the token is held and before its file is written.
  if (c.reset) {
    EXPECT_LT(index_of("windows.close"), index_of("data_protection.protect"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetAuthToken,
    ::testing::Values(
        TokenCase{"SameText", USER_1, USER_1, false, false},
        TokenCase{"NoneHeld", std::nullopt, USER_1, true, false},
        TokenCase{"HeldHasNoUser", "opaque-token", USER_2, true, false},
        TokenCase{"NewHasNoUser", USER_1, "not-a-jwt", true, true},
        TokenCase{"OtherUser", USER_1, USER_2, true, true},
        TokenCase{"SameUser", USER_1, USER_1_AGAIN, true, false},
        // Beyond the six rows: blank texts change nothing; comparison is byte for byte.
        TokenCase{"Blank", USER_1, " \t\n ", false, false},
        TokenCase{"UnicodeBlank", USER_1, "\u00A0\u2003\u3000", false, false},
        TokenCase{"BlankWhileSignedOut", std::nullopt, "   ", false, false},
        TokenCase{"TrailingBlank", USER_1, USER_1 + " ", true, false},
        TokenCase{"NumberAndTextSub", NUMBER_42, TEXT_42, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Meanwhile { UnauthorizedForTheNewToken, SignInCompletes };

struct MeanwhileCase {
  const char* name;
  Meanwhile meanwhile;
  std::optional<std::string> held;  // what the process holds at the end, and "token.bin" too
};

class TokenFileDuringReset : public SessionTest,
                             public ::testing::WithParamInterface<MeanwhileCase> {};

// A new user's token is held before the previous session is reset and written after it. A 401
// for the new token or a completed sign-in landing during the reset has changed the session by
// then, and "token.bin" must follow what the process holds.
TEST_P(TokenFileDuringReset, FileFollowsTheHeldToken) {
  const MeanwhileCase& c = GetParam();
  service->on("GET", "/api/x", Reply{401, "{}"});
  hold(USER_1);
  leave_session_marks();
  recorder().once_at("windows.close", [&] {
    if (c.meanwhile == Meanwhile::UnauthorizedForTheNewToken) {
      EXPECT_EQ(current_token(app()), USER_2);
      EXPECT_FALSE(api_get_json(app(), "/api/x"));
    } else {
      complete_sign_in(app(), TEXT_42, std::nullopt);
    }
  });

  ASSERT_TRUE(call("set_auth_token", json{{"token", USER_2}}));
  EXPECT_EQ(session_was_reset(), true);
  EXPECT_EQ(current_token(app()), c.held);
  EXPECT_EQ(stored_token(), c.held);
  EXPECT_EQ(path_exists(token_path(app())), c.held.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TokenFileDuringReset,
    ::testing::Values(MeanwhileCase{"Unauthorized", Meanwhile::UnauthorizedForTheNewToken,
                                    std::nullopt},
                      MeanwhileCase{"SignIn", Meanwhile::SignInCompletes, TEXT_42}),
    [](const auto& info) { return std::string(info.param.name); });

// A new token that cannot be sealed is held for this run only; the session saved before stays
// until a new seal is stored, since a key store that will not seal now (locked, damaged) must
// not cost it.
TEST_F(SessionTest, ATokenThatCannotBeSealedLeavesTheSavedSession) {
  hold(USER_1);
  recorder().fail("data_protection.protect", "no key");
  ASSERT_TRUE(call("set_auth_token", json{{"token", USER_1_AGAIN}}));
  EXPECT_EQ(current_token(app()), USER_1_AGAIN);
  EXPECT_EQ(stored_token(), USER_1);
  recorder().unfail("data_protection.protect");
  ASSERT_TRUE(call("set_auth_token", json{{"token", USER_2}}));
  EXPECT_EQ(stored_token(), USER_2);
}

TEST_F(SessionTest, SetAuthTokenNeedsATextToken) {
  EXPECT_FALSE(call("set_auth_token", json::object()));
  EXPECT_FALSE(call("set_auth_token", json{{"token", 5}}));
  EXPECT_FALSE(current_token(app()));
}

struct RestoreCase {
  const char* name;
  std::optional<std::string> page;  // none: the calling window has no page address
  bool pending;
  std::optional<std::string> held;
  std::optional<std::string> stored;
  std::string want;
  bool pending_after;
};

class RestoreToken : public SessionTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreToken, HandsTheTokenBackOnceToAServicePage) {
  const RestoreCase& c = GetParam();
  remote()->token.set(c.held);
  if (c.stored) save_stored(*c.stored);
  remote()->restore_pending.store(c.pending);
  const std::string window = c.page ? "win-2" : "gone";
  if (c.page) open_window(window, *c.page);

  auto answer = call("restore_token", json::object(), window);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, json(c.want));
  EXPECT_EQ(remote()->restore_pending.load(), c.pending_after);
  // Never twice.
  if (!c.want.empty()) {
    EXPECT_EQ(*call("restore_token", json::object(), window), json(""));
  }
}

const std::string TOKEN = jwt(R"({"sub":"u1"})");
const std::string FILED = jwt(R"({"sub":"u1","from":"file"})");

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreToken,
    ::testing::Values(
        RestoreCase{"WebApp", "https://app.mirval.localhost/chat", true, TOKEN, {}, TOKEN, false},
        RestoreCase{"Subdomain", "https://files.mirval.localhost/x", true, TOKEN, {}, TOKEN, false},
        RestoreCase{"BareDomain", "https://mirval.localhost/", true, TOKEN, {}, TOKEN, false},
        RestoreCase{
            "UpperCaseHost", "https://APP.Mirval.LocalHost/", true, TOKEN, {}, TOKEN, false},
        // The file was opened at start-up, in the background; a file it could not open then is
        // not opened here, on the UI thread. The hand-back waits for a token that opens later.
        RestoreCase{
            "FileNotOpenedAtStart", "https://app.mirval.localhost/", true, {}, FILED, "", true},
        RestoreCase{"NothingAnywhere", "https://app.mirval.localhost/", true, {}, {}, "", true},
        RestoreCase{"NotPending", "https://app.mirval.localhost/", false, TOKEN, {}, "", false},
        RestoreCase{"LocalPage",
                    "mirval-local://app.mirval-local.invalid/index.html",
                    true,
                    TOKEN,
                    {},
                    "",
                    true},
        RestoreCase{"SuffixWithoutDot", "https://evilmirval.localhost/", true, TOKEN, {}, "", true},
        RestoreCase{"DomainInsideAnother",
                    "https://mirval.localhost.evil.example/",
                    true,
                    TOKEN,
                    {},
                    "",
                    true},
        RestoreCase{"NoPageAddress", std::nullopt, true, TOKEN, {}, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ClearSessionSignsOutAndResetsTheSession) {
  hold(USER_1);
  leave_session_marks();
  (void)remote()->wake.take();

  auto answer = call("clear_session");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, json(nullptr));

  struct Check {
    const char* name;
    bool holds;
  };
  auto& windows = *app().platform().windows;
  const Check checks[] = {
      {"token forgotten", !current_token(app())},
      {"token.bin gone", !path_exists(token_path(app()))},
      {"approval closed", !windows.exists("approval")},
      {"limit closed", !windows.exists("limit")},
      {"update closed", !windows.exists("update")},
      {"settings open", windows.exists("settings")},
      {"pair open", windows.exists("pair")},
      {"main open", windows.exists("main")},
      {"tooltip MIRVAL", t.platform().headless_tray().spec()->tooltip == "MIRVAL"},
      {"seen ids forgotten", app().state<AppState>()->seen_notification_ids.get().empty()},
      {"account_lang gone", !path_exists(account_lang_path(app()))},
      {"language forgotten", !app().context().language_preference.get()},
      {"device loop not woken", !remote()->wake.take()},
      {"no notice", notices().empty()},
  };
  for (const Check& c : checks) EXPECT_TRUE(c.holds) << c.name;
}

TEST_F(SessionTest, ClearSessionWhenWindowsCannotCloseStillResetsTheRest) {
  hold(USER_1);
  leave_session_marks();
  recorder().fail("windows.close", "busy");
  ASSERT_TRUE(call("clear_session"));
  EXPECT_FALSE(current_token(app()));
  EXPECT_FALSE(path_exists(account_lang_path(app())));
  EXPECT_FALSE(app().context().language_preference.get());
  EXPECT_TRUE(app().state<AppState>()->seen_notification_ids.get().empty());
}

// A session saved by an earlier run, with a key store that answers late or stays locked: setup
// and the page's commands never wait for it.
class SavedSession : public SessionTest {
 protected:
  void SetUp() override {
    auto sealed = protection().protect(TOKEN);
    ASSERT_TRUE(sealed);
    mirval::testing::write_test_file(token_path(app()), *sealed);
  }
  // The start, once the test set up the key store.
  void start() { SessionTest::SetUp(); }
  platform::headless::HeadlessDataProtection& protection() {
    return t.platform().headless_data_protection();
  }
  std::size_t prompts() {
    return recorder().calls_starting("data_protection.unlock_prompt").size();
  }
  const std::string SERVICE_PAGE = "https://app.mirval.localhost/chat";
};

TEST_F(SavedSession, AKeyStoreThatAnswersLateCostsNothingAndTheSessionFollows) {
  protection().hold_background_work();
  start();
  ASSERT_TRUE(app().platform().windows->navigate("main", SERVICE_PAGE));
  ASSERT_TRUE(remote()->restore_pending.load()) << "a first start wipes the web data";
  EXPECT_FALSE(current_token(app()));
  // Asked before the token opened: nothing yet, and the one hand-back is kept for later.
  EXPECT_EQ(*call("restore_token"), json(""));
  EXPECT_TRUE(remote()->restore_pending.load());
  EXPECT_TRUE(recorder().calls_starting("windows.reload").empty());

  protection().release_background_work();
  EXPECT_EQ(current_token(app()), TOKEN);
  EXPECT_TRUE(remote()->wake.take());
  // The page is loaded again, and asks again.
  t.pump();
  EXPECT_EQ(recorder().calls_starting("windows.reload").size(), 1u);
  EXPECT_EQ(*call("restore_token"), json(TOKEN));
}

TEST_F(SavedSession, APageTokenHeldMeanwhileWinsOverTheSavedOne) {
  protection().hold_background_work();
  start();
  // The page's own token is held at once; sealing it waits for the key store too.
  ASSERT_TRUE(call("set_auth_token", json{{"token", USER_2}}));
  EXPECT_TRUE(recorder().calls_starting("data_protection.protect").empty());
  protection().release_background_work();
  EXPECT_EQ(current_token(app()), USER_2);
  EXPECT_EQ(stored_token(), USER_2);
}

TEST_F(SavedSession, ASignOutMeanwhileWinsOverTheSavedSession) {
  protection().hold_background_work();
  start();
  ASSERT_TRUE(call("clear_session"));
  protection().release_background_work();
  EXPECT_FALSE(current_token(app()));
  EXPECT_FALSE(path_exists(token_path(app())));
}

TEST_F(SavedSession, ARefusedUnlockIsAskedOnceAndTold) {
  protection().set_refuses_unlock(true);
  app().context().language_preference.set("es");
  protection().hold_background_work();
  start();
  protection().release_background_work();
  EXPECT_FALSE(current_token(app()));
  EXPECT_EQ(prompts(), 1u);
  EXPECT_EQ(notices(),
            std::vector<std::string>{"notices.show MIRVAL|" +
                                     std::string(keyring_locked_notice_for_locale("es"))});
  EXPECT_NE(keyring_locked_notice_for_locale("es"), keyring_locked_notice_for_locale("en"));

  // The page's token at start is no act of the user's: no second prompt, and nothing sealed.
  ASSERT_TRUE(call("set_auth_token", json{{"token", USER_2}}));
  EXPECT_EQ(prompts(), 1u);
  EXPECT_EQ(current_token(app()), USER_2);
  EXPECT_EQ(notices().size(), 1u);

  // A sign-in is: the keyring may ask again.
  complete_sign_in(app(), USER_1, std::nullopt);
  EXPECT_EQ(prompts(), 2u);
}

// The notice asks the owner to sign in again, on the page that showed it had no session: that
// sign-in may ask the keyring once more; the renewals after it never do, and the session saved
// before outlives every seal that failed.
TEST_F(SavedSession, AfterARefusedUnlockTheSignInAsksOnceAndRenewalsNever) {
  const std::string saved = mirval::testing::read_test_file(token_path(app()));
  protection().set_refuses_unlock(true);
  protection().hold_background_work();
  start();
  protection().release_background_work();
  ASSERT_TRUE(app().platform().windows->navigate("main", SERVICE_PAGE));
  EXPECT_EQ(prompts(), 1u);
  EXPECT_EQ(*call("restore_token"), json(""));

  ASSERT_TRUE(call("set_auth_token", json{{"token", USER_1}}));
  EXPECT_EQ(prompts(), 2u) << "the owner's sign-in did not ask";
  EXPECT_EQ(current_token(app()), USER_1);
  EXPECT_EQ(mirval::testing::read_test_file(token_path(app())), saved);
  for (const auto& renewed :
       {USER_1_AGAIN, jwt(R"({"sub":"u1","n":3})"), jwt(R"({"sub":"u1","n":4})")}) {
    SCOPED_TRACE(renewed);
    ASSERT_TRUE(call("set_auth_token", json{{"token", renewed}}));
    EXPECT_EQ(current_token(app()), renewed);
    EXPECT_EQ(prompts(), 2u) << "a renewal asked";
    EXPECT_EQ(mirval::testing::read_test_file(token_path(app())), saved);
  }
  // Unlocked at last: the next sign-in is kept.
  protection().set_refuses_unlock(false);
  complete_sign_in(app(), USER_2, std::nullopt);
  EXPECT_EQ(stored_token(), USER_2);
}

// A session sealed under a key being retired (a key file, once a keyring answers): the token is
// held, and its page reloaded, before the key store is asked to seal it again (which may wait on
// an unlock prompt).
TEST_F(SavedSession, ASessionUnderARetiredKeyIsHandedOverBeforeItIsSealedAgain) {
  platform::SodiumSealer::Key old_key;
  old_key.fill(9);
  protection().set_key(old_key);
  auto sealed = protection().protect(TOKEN);
  ASSERT_TRUE(sealed);
  mirval::testing::write_test_file(token_path(app()), *sealed);
  platform::SodiumSealer::Key new_key;
  new_key.fill(10);
  protection().set_key(new_key);
  protection().set_retired_key(old_key);

  std::optional<std::string> held_when_sealing;
  recorder().once_at("data_protection.protect",
                     [&] { held_when_sealing = current_token(app()).value_or(""); });
  protection().hold_background_work();
  start();
  protection().release_background_work();
  EXPECT_EQ(held_when_sealing, TOKEN);
  EXPECT_EQ(current_token(app()), TOKEN);
  EXPECT_NE(mirval::testing::read_test_file(token_path(app())), *sealed);
  EXPECT_EQ(recorder().calls_starting("data_protection.drop_retired_key").size(), 1u);
}

// A completed sign-in while the key store is busy (the start's restore waits on its unlock
// prompt): the page gets the token at once; the seal follows when the key store answers.
TEST_F(SavedSession, ASignInIsHandedToThePageWhileTheKeyStoreIsBusy) {
  protection().hold_background_work();
  start();
  t.pump();
  const std::size_t evals = t.platform().headless_windows().window("main")->evals.size();
  complete_sign_in(app(), USER_2, std::nullopt);
  EXPECT_EQ(current_token(app()), USER_2);
  t.pump();
  auto main = t.platform().headless_windows().window("main");
  ASSERT_TRUE(main);
  ASSERT_EQ(main->evals.size(), evals + 1) << "not handed over";
  EXPECT_NE(main->evals.back().find(USER_2), std::string::npos);
  EXPECT_TRUE(recorder().calls_starting("data_protection.protect").empty());
  protection().release_background_work();
  EXPECT_EQ(current_token(app()), USER_2);
  EXPECT_EQ(stored_token(), USER_2);
}

// A key store that was not there at the start (an autostart that won the race) and comes later:
// the saved session opens then, and the page that asked meanwhile gets it.
TEST_F(SavedSession, AKeyStoreThatAppearsLaterRestoresTheSession) {
  recorder().fail("data_protection.unprotect", "no key store");
  start();
  ASSERT_TRUE(app().platform().windows->navigate("main", SERVICE_PAGE));
  EXPECT_FALSE(current_token(app()));
  EXPECT_EQ(*call("restore_token"), json(""));
  recorder().unfail("data_protection.unprotect");

  protection().key_store_appears();
  EXPECT_EQ(current_token(app()), TOKEN);
  t.pump();
  EXPECT_EQ(recorder().calls_starting("windows.reload").size(), 1u);
  EXPECT_EQ(*call("restore_token"), json(TOKEN));
  // A token held by then wins, and the key store is not asked for the file again.
  recorder().clear();
  protection().key_store_appears();
  EXPECT_TRUE(recorder().calls_starting("data_protection.unprotect").empty());
}

}  // namespace
}  // namespace mirval::remote
