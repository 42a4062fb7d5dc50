/*
 * Tests social sign-in through the pairing routes of a test service: provider names are
 * normalised, a pairing is started, the reply's address opens in a window or the browser, and the
 * pairing code is polled until a token arrives or time runs out. SignInTest runs each social_login
 * call on a thread of its own and drives a virtual clock. start returns only once the call sleeps
 * before its first poll, and pass then moves the clock one POLL_INTERVAL and waits for the
 * expected polls, endings and sleepers. The service's recorded requests, the app context's
 * pending_pairs and sign_in_generation, and the recorder's call log are the shared state the
 * checks read. Window and browser effects appear only after t.pump().
 */
#include "remote/social_login.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/app.h"
#include "remote/remote_commands.h"
#include "remote_fixture.h"
#include "test_service/pairing_routes.h"
#include "webview/app_windows.h"

namespace mirval::remote {
namespace {

using namespace testing;
using std::chrono::seconds;
using test_service::PairingService;

// The test's wait, in real time, for the program's threads to reach a point; never reached
// by a working program only when it is broken.
constexpr auto REAL_LIMIT = std::chrono::seconds(10);

// A sign-in that succeeds answers {"ok":true}; failures such as BAD_PROVIDER come back as a value
// of this failed shape, not as an error of the result.
json ok() { return json{{"ok", true}}; }
json failed(std::string_view code) { return json{{"error", std::string(code)}, {"ok", false}}; }

// Sign-ins against the test service's pairing routes, in virtual time. Each sign-in runs on a
// thread of its own, as the runtime would run the command; the test moves the clock one poll
// interval at a time and waits until every sign-in is asleep again.
class SignInTest : public RemoteTest {
 protected:
  // Shutting the clock down ends every sleep, so polling calls return, and the waits below let
  // each thread finish before any member or base of the fixture is destroyed.
  ~SignInTest() override {
    // Sign-ins still polling (a failed test) end at their next wait.
    t.clock().shut_down();
    // valid() is false for a call whose answer was already taken, since std::future::get leaves
    // the future empty.
    for (auto& call : m_calls) {
      if (call.valid()) call.wait();
    }
  }

  std::string origin() { return service->origin(); }

  // Starts social_login(provider) and returns its index; the call is asleep before its first
  // poll when this returns, unless it ended before (an early error code).
  std::size_t start(const std::string& provider) {
    // The sleeper count is taken before the launch, so a count above it can only come from this
    // new call falling asleep.
    const std::size_t sleeping = t.clock().waiter_count();
    // std::launch::async forces a real thread, so the call can block on the virtual clock while
    // the test goes on.
    m_calls.push_back(std::async(std::launch::async, [this, provider] {
      auto answer = social_login(app(), provider);
      // Errors of the call are turned into their message text, so both outcomes fit one
      // std::future<json>.
      return answer ? *answer : json(answer.error().message);
    }));
    const std::size_t index = m_calls.size() - 1;
    // An early error code never sleeps, so ended(index) is also accepted, or the wait would run to
    // REAL_LIMIT.
    wait_until([&] { return ended(index) || t.clock().waiter_count() > sleeping; });
    return index;
  }

  // A zero wait only asks whether the result is ready; it never blocks.
  bool ended(std::size_t call) {
    return m_calls[call].wait_for(seconds(0)) == std::future_status::ready;
  }
  // get can be taken once per future, so each index may be answered only once.
  json answer(std::size_t call) {
    EXPECT_TRUE(m_calls[call].wait_for(REAL_LIMIT) == std::future_status::ready);
    return m_calls[call].get();
  }

  // What one poll interval brings.
  struct Pass {
    std::size_t polls;                     // poll requests that arrive in it
    std::size_t still_waiting;             // at least this many sign-ins sleep again after it
    std::vector<std::size_t> ending = {};  // the sign-ins (as start returned them) it ends
  };
  // One poll interval of virtual time: waits until the sign-ins `ending` have ended, `polls`
  // more poll requests arrived and `still_waiting` sign-ins wait on the clock again.
  void pass(const Pass& want) {
    // Polls are counted before the clock moves, so `polls` is the number this pass adds.
    const std::size_t before = poll_count();
    // Advancing wakes every sign-in whose wait ends within the interval.
    t.clock().advance(POLL_INTERVAL);
    for (std::size_t call : want.ending) {
      // Endings are checked before polls, so a sign-in that ends without polling is seen even when
      // `polls` is zero.
      ASSERT_TRUE(m_calls[call].wait_for(REAL_LIMIT) == std::future_status::ready);
    }
    wait_until([&] { return poll_count() >= before + want.polls; });
    // With no sign-in left to sleep, waiting for sleepers would only run out REAL_LIMIT.
    if (want.still_waiting > 0) {
      ASSERT_TRUE(t.clock().wait_for_waiters(want.still_waiting, REAL_LIMIT));
    }
    // Checked again once the sign-ins sleep: an extra poll sent after the first wait was met would
    // show up here as a count above the expected one.
    EXPECT_EQ(poll_count(), before + want.polls);
  }

  // The passes that end a sign-in: the next pass ends without polls.
  void last_pass(std::size_t call) {
    // No poll count is checked; the call is expected to end as soon as it wakes.
    t.clock().advance(POLL_INTERVAL);
    ASSERT_TRUE(m_calls[call].wait_for(REAL_LIMIT) == std::future_status::ready);
  }

  std::vector<test_service::RecordedRequest> polls() {
    std::vector<test_service::RecordedRequest> out;
    for (auto& r : service->requests()) {
      // The trailing slash leaves out the POST to /auth/pair, so only code polls are counted;
      // rfind at 0 is a starts-with test.
      if (r.method == "GET" && r.path.rfind("/auth/pair/", 0) == 0) out.push_back(r);
    }
    return out;
  }
  std::size_t poll_count() { return polls().size(); }
  std::vector<std::string> poll_targets() {
    std::vector<std::string> out;
    for (auto& r : polls()) out.push_back(r.target);
    return out;
  }
  // Each pairing start is one request to the exact path /auth/pair.
  std::size_t start_count() { return service->requests_to("/auth/pair").size(); }

  std::vector<std::string> browser_opens() { return recorder().calls_starting("opener.open_url"); }
  std::optional<platform::headless::HeadlessWindow> window(const std::string& label) {
    return t.platform().headless_windows().window(label);
  }
  std::vector<std::string> main_evals() {
    auto main = window("main");
    return main ? main->evals : std::vector<std::string>{};
  }
  // A copy of the context's list, taken at the moment of the call.
  std::vector<PendingPair> pending() { return app().context().pending_pairs.get(); }

  template <typename Condition>
  void wait_until(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + REAL_LIMIT;
    while (!condition()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the sign-in never got there";
      // Yielding gives the sign-in threads the processor while this spins on the real clock.
      std::this_thread::yield();
    }
  }

  // Initialised after the RemoteTest base, so service already exists; it hands out codes named
  // after the provider and a counter, e.g. "google-1".
  PairingService pairing{*service, service->origin()};

 private:
  // Indexes into this vector are what start returns.
  std::vector<std::future<json>> m_calls;
};

// The provider's name, and where it signs in.
struct ProviderCase {
  const char* name;
  // The raw text passed to social_login and sign_in_provider.
  const char* given;
  // The normalised name expected, or nullopt when the text is refused.
  std::optional<std::string> provider;
  // True where the sign-in page opens in the app's pair window rather than the browser.
  bool in_window;
};

class SignInProviders : public SignInTest, public ::testing::WithParamInterface<ProviderCase> {};

TEST_P(SignInProviders, StartsThePairingOfTheNamedProviderAndOpensItsAddress) {
  const ProviderCase& c = GetParam();
  EXPECT_EQ(sign_in_provider(c.given), c.provider);
  const std::size_t call = start(c.given);
  // A refused name fails before any pairing: the generation stays 0 and no start request is sent.
  if (!c.provider) {
    EXPECT_EQ(answer(call), failed(BAD_PROVIDER));
    EXPECT_EQ(app().context().sign_in_generation.load(), 0u);
    EXPECT_EQ(start_count(), 0u);
    t.pump();
    EXPECT_TRUE(browser_opens().empty());
    EXPECT_FALSE(window("pair"));
    return;
  }
  EXPECT_EQ(app().context().sign_in_generation.load(), 1u);
  ASSERT_EQ(pairing.started_providers(), std::vector<std::string>{*c.provider});
  const auto start_request = service->requests_to("/auth/pair").at(0);
  // The start body carries the normalised name, e.g. "  Google\t" is sent as
  // {"provider":"google"}.
  EXPECT_EQ(parse_json(start_request.body).value_or(json()), json({{"provider", *c.provider}}));
  const std::string address = pairing.sign_in_page(*c.provider + "-1");
  // Opening the window or browser is done on pump, so nothing shows before it.
  t.pump();
  EXPECT_EQ(signs_in_window(*c.provider), c.in_window);
  if (c.in_window) {
    EXPECT_TRUE(browser_opens().empty());
    auto pair = window("pair");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->url, address);
  } else {
    EXPECT_EQ(browser_opens(), std::vector<std::string>{"opener.open_url " + address});
    EXPECT_FALSE(window("pair"));
  }
  // With the code signed in, the first poll finds the token and the sign-in ends in that pass.
  pairing.sign_in(*c.provider + "-1", "tok");
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(call), ok());
}

// Names are trimmed of ASCII and Unicode blanks and lower-cased; a blank inside, a full-width
// letter or a capital that lowers to two code points is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, SignInProviders,
    ::testing::Values(ProviderCase{"google", "google", "google", false},
                      ProviderCase{"amazon", "amazon", "amazon", false},
                      ProviderCase{"apple", "apple", "apple", true},
                      ProviderCase{"microsoft", "microsoft", "microsoft", true},
                      ProviderCase{"blanks_and_capitals", "  Google\t", "google", false},
                      ProviderCase{"unicode_blanks", "\u3000MicroSoft\u00A0", "microsoft", true},
                      ProviderCase{"fifth_name", "github", std::nullopt, false},
                      ProviderCase{"empty", "", std::nullopt, false},
                      ProviderCase{"only_blanks", " \n ", std::nullopt, false},
                      ProviderCase{"blank_inside", "goo gle", std::nullopt, false},
                      // Lower-casing the dotted capital I gives "i" and a combining dot.
                      ProviderCase{"dotted_capital_i", "M\u0130CROSOFT", std::nullopt, false},
                      ProviderCase{"full_width", "\uFF47oogle", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, AFifthProviderLeavesTheRunningSignInCurrent) {
  const std::size_t google = start("google");
  // A refused name returns at once and does not supersede the running Google sign-in, which still
  // polls and completes below.
  EXPECT_EQ(social_login(app(), "yahoo").value_or(json()), failed(BAD_PROVIDER));
  pass({.polls = 1, .still_waiting = 1});
  pairing.sign_in("google-1", "tok");
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(google), ok());
}

TEST_F(SignInTest, TheStartRequestCarriesNoAuthorizationEvenWhileSignedIn) {
  // Even with a token held, neither the start request nor the polls send it.
  hold(jwt(R"({"sub":"u1"})"));
  const std::size_t call = start("amazon");
  const auto request = service->requests_to("/auth/pair").at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_FALSE(request.header("Authorization"));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("X-Mirval-App"), "windows");
  pass({.polls = 1, .still_waiting = 1});
  EXPECT_FALSE(polls().at(0).header("Authorization"));
  pairing.sign_in("amazon-1", "tok");
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(call), ok());
}

// A start reply and how the sign-in ends with it.
struct StartCase {
  const char* name;
  // Built per run, since each instantiation needs a fresh Reply.
  std::function<Reply()> reply;
  std::string_view want;  // an error code, or empty when the sign-in goes on
};

// Builds the start reply a case asks for.
Reply start_reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  // An empty body is sent without the content type the Reply otherwise carries.
  if (r.body.empty()) r.content_type.clear();
  return r;
}

class StartReplies : public SignInTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartReplies, EndWithTheirErrorCodeAndLeaveNothingBehind) {
  const StartCase& c = GetParam();
  // A short client timeout lets the time_out case end in real time instead of waiting forever.
  set_client_timeout(SHORT_TIMEOUT);
  // Replaces the pairing helper's start route, so the code is "c-1" from the reply and not
  // "apple-1".
  service->on("POST", "/auth/pair", c.reply());
  const std::size_t call = start("apple");
  // Accepted replies leave the call asleep with one pending pairing; a token on c-1 then completes
  // it.
  if (c.want.empty()) {
    ASSERT_FALSE(ended(call));
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending()[0].code, "c-1");
    service->on("GET", "/auth/pair/c-1", Reply{200, R"({"token":"tok"})"});
    pass({.polls = 1, .still_waiting = 0});
    EXPECT_EQ(answer(call), ok());
    return;
  }
  EXPECT_EQ(answer(call), failed(c.want));
  // A failed start records no pending pairing, and the pump below opens nothing.
  EXPECT_TRUE(pending().empty());
  t.pump();
  EXPECT_FALSE(window("pair"));
  EXPECT_TRUE(browser_opens().empty());
  // The start lock was let go: the next sign-in asks the service again.
  service->on("POST", "/auth/pair", Reply{200, R"({"code":"c-2","url":"/s"})"});
  start("apple");
  // Two starts mean the failed one released the start lock for later sign-ins.
  EXPECT_EQ(start_count(), 2u);
}

// 200 and 201 are accepted and extra fields ignored; any other status, even 304 or a 500 with
// valid fields, is PAIR_START; a body that is not UTF-8 JSON is BAD_JSON; a missing, empty or
// non-string code or url is PAIR_FIELDS; transport failures are NETWORK.
INSTANTIATE_TEST_SUITE_P(
    Replies, StartReplies,
    ::testing::Values(
        StartCase{"ok", [] { return start_reply(200, R"({"code":"c-1","url":"/s","x":1})"); }, ""},
        StartCase{"created", [] { return start_reply(201, R"({"code":"c-1","url":"/s"})"); }, ""},
        StartCase{"server_error", [] { return start_reply(500, R"({"code":"c","url":"/s"})"); },
                  PAIR_START},
        StartCase{"not_found", [] { return start_reply(404, ""); }, PAIR_START},
        StartCase{"redirect_status", [] { return start_reply(304, ""); }, PAIR_START},
        StartCase{"not_json", [] { return start_reply(200, "<html>"); }, BAD_JSON},
        StartCase{"empty_body", [] { return start_reply(200, ""); }, BAD_JSON},
        StartCase{"not_utf8", [] { return start_reply(200, "{\"code\":\"\xff\",\"url\":\"/s\"}"); },
                  BAD_JSON},
        StartCase{"array", [] { return start_reply(200, R"([{"code":"c","url":"/s"}])"); },
                  PAIR_FIELDS},
        StartCase{"no_code", [] { return start_reply(200, R"({"url":"/s"})"); }, PAIR_FIELDS},
        StartCase{"empty_code", [] { return start_reply(200, R"({"code":"","url":"/s"})"); },
                  PAIR_FIELDS},
        StartCase{"number_code", [] { return start_reply(200, R"({"code":7,"url":"/s"})"); },
                  PAIR_FIELDS},
        StartCase{"no_url", [] { return start_reply(200, R"({"code":"c"})"); }, PAIR_FIELDS},
        StartCase{"empty_url", [] { return start_reply(200, R"({"code":"c","url":""})"); },
                  PAIR_FIELDS},
        StartCase{"null_url", [] { return start_reply(200, R"({"code":"c","url":null})"); },
                  PAIR_FIELDS},
        StartCase{"connection_dropped",
                  [] {
                    // A dropped connection before the head arrives counts as a network failure.
                    Reply r = start_reply(200, R"({"code":"c","url":"/s"})");
                    r.drop = Drop::BeforeReply;
                    return r;
                  },
                  NETWORK},
        StartCase{"body_cut_off",
                  [] {
                    // A body cut off midway is a network failure too, not BAD_JSON.
                    Reply r = start_reply(200, R"({"code":"c","url":"/s"})");
                    r.drop = Drop::MidBody;
                    return r;
                  },
                  NETWORK},
        StartCase{"time_out",
                  [] {
                    Reply r = start_reply(200, R"({"code":"c","url":"/s"})");
                    // The head never comes, so only the short client timeout ends the request.
                    r.head_delay = FOREVER;
                    return r;
                  },
                  NETWORK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, NoServiceListeningIsANetworkFailure) {
  // With nothing listening the request fails at connect, and no pairing is left pending.
  service->stop();
  EXPECT_EQ(social_login(app(), "google").value_or(json()), failed(NETWORK));
  EXPECT_TRUE(pending().empty());
}

// The start reply's "url" and the address the sign-in opens.
struct AddressCase {
  const char* name;
  const char* provider;
  // The url field of the start reply.
  std::string url;
  std::string want;  // "<origin>" stands for the web-app origin
};

class OpenedAddresses : public SignInTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(OpenedAddresses, AreMadeAbsoluteOnTheWebAppOrigin) {
  const AddressCase& c = GetParam();
  std::string want = c.want;
  // "<origin>" is 8 characters, so substr(8) keeps the rest, e.g. "<origin>/a/b" becomes origin()
  // + "/a/b".
  if (want.rfind("<origin>", 0) == 0) want = origin() + want.substr(8);
  // The pure function is checked first, then the same address through a whole sign-in.
  EXPECT_EQ(pair_address(origin(), c.url), want);
  // Makes the next start reply hand out this code and url.
  pairing.hand_out_next("code-1", c.url);
  start(c.provider);
  t.pump();
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0].url, want);
  if (signs_in_window(c.provider)) {
    auto pair = window("pair");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->spec.url, want);
  } else {
    EXPECT_EQ(browser_opens(), std::vector<std::string>{"opener.open_url " + want});
  }
}

// Absolute http and https URLs are kept; rooted and relative paths are both joined to the origin
// with one slash, e.g. "signin/code-1" becomes origin + "/signin/code-1".
INSTANTIATE_TEST_SUITE_P(
    Urls, OpenedAddresses,
    ::testing::Values(
        AddressCase{"absolute_https", "google", "https://accounts.example/o?x=1",
                    "https://accounts.example/o?x=1"},
        AddressCase{"absolute_http", "amazon", "http://login.example/", "http://login.example/"},
        AddressCase{"rooted_path", "google", "/signin?code=code-1", "<origin>/signin?code=code-1"},
        AddressCase{"relative_path", "amazon", "signin/code-1", "<origin>/signin/code-1"},
        AddressCase{"rooted_path_in_window", "apple", "/signin?code=code-1",
                    "<origin>/signin?code=code-1"},
        AddressCase{"relative_path_in_window", "microsoft", "a/b", "<origin>/a/b"},
        AddressCase{"absolute_in_window", "apple", "https://appleid.example/auth",
                    "https://appleid.example/auth"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, ThePairWindowIsTheSignInWindowOfItsRow) {
  start("apple");
  t.pump();
  auto pair = window("pair");
  ASSERT_TRUE(pair);
  const auto& spec = pair->spec;
  // The pair window is built from a fixed spec: 480 by 660, at least 360 by 480.
  EXPECT_EQ(spec.title, "MIRVAL");
  EXPECT_EQ(std::pair(spec.width, spec.height), std::pair(480, 660));
  EXPECT_EQ(std::pair(spec.min_width, spec.min_height), std::pair(360, 480));
  EXPECT_EQ(spec.user_agent_product, webview::webview_user_agent(app()));
  const std::string page_script(webview::page_script_text());
  ASSERT_FALSE(spec.init_scripts.empty());
  // The page script must be the last init script, and no script may carry the language marker.
  EXPECT_EQ(spec.init_scripts.back(), page_script);
  for (const auto& script : spec.init_scripts)
    EXPECT_EQ(script.find("__MIR_LANG__"), std::string::npos) << "no language script";
}

TEST_F(SignInTest, AnAddressThatDoesNotParseOpensNoWindow) {
  // "http:" has no host, so no window can open; the sign-in still polls.
  pairing.hand_out_next("code-1", "http:");
  const std::size_t call = start("apple");
  t.pump();
  EXPECT_FALSE(window("pair"));
  // With no window to sign in in, the second pass ends the sign-in.
  pass({.polls = 1, .still_waiting = 1});
  last_pass(call);
  EXPECT_EQ(answer(call), failed(TIMEOUT));
}

// A second sign-in of the same provider reuses the pending pairing instead of starting another.
TEST_F(SignInTest, TwoSignInsOfOneProviderShareOnePairing) {
  const std::size_t first = start("apple");
  t.pump();
  const std::size_t second = start("apple");
  // Only one POST went out, and only one pairing is pending.
  EXPECT_EQ(start_count(), 1u);
  EXPECT_EQ(pending().size(), 1u);
  recorder().clear();
  t.pump();
  // The open window is sent to the same address and brought forward, not built again.
  const std::string address = pairing.sign_in_page("apple-1");
  EXPECT_EQ(recorder().calls_starting("windows.navigate"),
            std::vector<std::string>{"windows.navigate pair " + address});
  EXPECT_EQ(recorder().calls_starting("windows.focus"),
            std::vector<std::string>{"windows.focus pair"});
  EXPECT_TRUE(recorder().calls_starting("windows.build").empty());

  // The first sign-in ends at its next wake-up without a poll; the second polls.
  pass({.polls = 1, .still_waiting = 1, .ending = {first}});
  EXPECT_EQ(answer(first), failed(SUPERSEDED));
  // The superseded one left the window to the current one.
  t.pump();
  // The window stays open for the current sign-in after the superseded one ends.
  EXPECT_TRUE(window("pair"));

  pairing.sign_in("apple-1", "tok");
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(second), ok());
}

TEST_F(SignInTest, APendingPairingOfAnotherProviderCompletesTheCurrentSignIn) {
  const std::size_t google = start("google");
  pass({.polls = 1, .still_waiting = 1});
  const std::size_t apple = start("apple");
  // The code counter runs across providers, so Apple's code is "apple-2".
  EXPECT_EQ(pairing.started_providers(), (std::vector<std::string>{"google", "apple"}));
  t.pump();
  // The Google sign-in is superseded; the Apple one polls both codes, oldest first.
  pass({.polls = 2, .still_waiting = 1, .ending = {google}});
  EXPECT_EQ(answer(google), failed(SUPERSEDED));
  const std::string google_poll = "/auth/pair/google-1";
  const std::string apple_poll = "/auth/pair/apple-2";
  // The first google-1 is the Google sign-in's own poll from the earlier pass.
  EXPECT_EQ(poll_targets(), (std::vector<std::string>{google_poll, google_poll, apple_poll}));

  // Signed in in the browser tab the Google attempt opened: the first code answers, and the
  // second is not asked this pass.
  pairing.sign_in("google-1", "tok-g");
  // google-1 answers with a token, so the pass stops there and apple-2 is not polled.
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(apple), ok());
  EXPECT_EQ(poll_targets().back(), google_poll);
  // Completing clears both pending pairings, and the pair window is closed on pump.
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(current_token(app()), "tok-g");
  t.pump();
  EXPECT_FALSE(window("pair"));
}

TEST_F(SignInTest, ThePairWindowClosedByHandEndsInTimeout) {
  const std::size_t call = start("microsoft");
  t.pump();
  ASSERT_TRUE(window("pair"));
  // Closing the window by hand is noticed on a later wake-up, not at once.
  ASSERT_TRUE(app().platform().windows->close("pair"));
  // The window is first looked for in the second pass, after one poll.
  pass({.polls = 1, .still_waiting = 1});
  last_pass(call);
  EXPECT_EQ(answer(call), failed(TIMEOUT));
  EXPECT_EQ(poll_count(), 1u);
  // Two intervals of 2 s: one poll in the first pass, the missing window ends the call in the
  // second.
  EXPECT_EQ(std::chrono::duration_cast<seconds>(t.clock().now()).count(), 4);
  // A timed-out sign-in leaves its pairing for a later one.
  EXPECT_EQ(pending().size(), 1u);
  EXPECT_FALSE(current_token(app()));
  recorder().clear();
  t.pump();
  // Once the sign-in has timed out, the next pump brings the main window forward.
  EXPECT_EQ(recorder().calls_starting("windows.focus"),
            std::vector<std::string>{"windows.focus main"});
}

TEST_F(SignInTest, GivesUpAfterThreeHundredSeconds) {
  const std::size_t call = start("apple");
  t.pump();
  // 149 passes plus the next make 150 polls at 2 s each, i.e. 300 s of virtual time.
  for (int i = 0; i < 149; ++i) ASSERT_NO_FATAL_FAILURE(pass({.polls = 1, .still_waiting = 1}));
  // The last poll goes out at 300 s; the next look at the clock ends the sign-in.
  pass({.polls = 1, .still_waiting = 0, .ending = {call}});
  // Polls go out up to 300 s; the look at the clock after the 150th ends the call.
  EXPECT_EQ(std::chrono::duration_cast<seconds>(t.clock().now()).count(), 300);
  EXPECT_EQ(answer(call), failed(TIMEOUT));
  EXPECT_EQ(poll_count(), 150u);
  t.pump();
  EXPECT_FALSE(window("pair"));
}

TEST_F(SignInTest, PairingsAgeOutFiveHundredFortySecondsAfterTheirStart) {
  const std::size_t first = start("google");
  for (int i = 0; i < 149; ++i) ASSERT_NO_FATAL_FAILURE(pass({.polls = 1, .still_waiting = 1}));
  pass({.polls = 1, .still_waiting = 0, .ending = {first}});
  EXPECT_EQ(answer(first), failed(TIMEOUT));
  // The timed-out Google pairing stays pending for the next sign-in.
  ASSERT_EQ(pending().size(), 1u);

  // At 300 s the pairing is 300 s old: reused, and polled until it is 540 s old.
  const std::size_t second = start("google");
  // Still one start request: the second sign-in picks up the pairing begun at 0 s.
  EXPECT_EQ(start_count(), 1u);
  for (int i = 0; i < 119; ++i) ASSERT_NO_FATAL_FAILURE(pass({.polls = 1, .still_waiting = 1}));
  // 300 s plus 119 passes of 2 s gives 538 s, just before the pairing reaches 540 s.
  EXPECT_EQ(std::chrono::duration_cast<seconds>(t.clock().now()).count(), 538);
  // Past its deadline at once: the one pass left finds no live pairing to poll.
  t.clock().advance(seconds(62));
  EXPECT_EQ(answer(second), failed(TIMEOUT));
  EXPECT_EQ(poll_count(), 150u + 119u);
  // 150 polls by the first call and 119 by the second; the aged-out pairing is removed from the
  // pending list.
  EXPECT_TRUE(pending().empty());

  // Now a sign-in of that provider asks for a new pairing.
  start("google");
  // With no live pairing left, a new start request goes out.
  EXPECT_EQ(start_count(), 2u);
}

// The page the main window opens after a sign-in, with the token as "_at".
struct NextCase {
  const char* name;
  // The page to return to; nullopt when there is none.
  std::optional<std::string> next;  // "<o>" stands for the web-app origin
  // The language used in the dashboard path when no page is kept.
  std::string ui_language;
  std::string token;
  std::string want;
};

class NextAddresses : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextAddresses, KeepTheWebAppsPageAndAddTheToken) {
  const NextCase& c = GetParam();
  const std::string o = "https://app.mirval.localhost:8443";
  auto expand = [&](std::string text) {
    // "<o>" is 3 characters, so substr(3) keeps the part after the origin.
    if (text.rfind("<o>", 0) == 0) text = o + text.substr(3);
    return text;
  };
  std::optional<std::string> next;
  if (c.next) next = expand(*c.next);
  EXPECT_EQ(sign_in_next_address(o, next, c.ui_language, c.token), expand(c.want));
}

// Pages on the exact origin keep their path, query and fragment, with "_at" appended before the
// fragment; anything else, or nothing, gives /chat/<language>/dashboard; the token is
// form-encoded, so a space becomes "+", "~" becomes %7E, and "*-._" stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Pages, NextAddresses,
    ::testing::Values(
        NextCase{"none", std::nullopt, "en", "t1", "<o>/chat/en/dashboard?_at=t1"},
        NextCase{"none_brazilian", std::nullopt, "br", "t1", "<o>/chat/br/dashboard?_at=t1"},
        NextCase{"page_without_query", "<o>/chat/es/c/42", "es", "t1", "<o>/chat/es/c/42?_at=t1"},
        NextCase{"page_with_query", "<o>/billing?plan=pro&x=1", "en", "t1",
                 "<o>/billing?plan=pro&x=1&_at=t1"},
        NextCase{"empty_query", "<o>/a?", "en", "t1", "<o>/a?_at=t1"},
        NextCase{"fragment_stays_last", "<o>/a?b=1#top", "en", "t1", "<o>/a?b=1&_at=t1#top"},
        NextCase{"fragment_without_query", "<o>/a#top", "en", "t1", "<o>/a?_at=t1#top"},
        NextCase{"root", "<o>/", "en", "t1", "<o>/?_at=t1"},
        NextCase{"serialised_by_the_parser", "<o>/a/../b c", "en", "t1", "<o>/b%20c?_at=t1"},
        NextCase{"bare_origin", "<o>", "en", "t1", "<o>/chat/en/dashboard?_at=t1"},
        NextCase{"other_host", "https://evil.example/x", "pt", "t1",
                 "<o>/chat/pt/dashboard?_at=t1"},
        NextCase{"origin_as_host_prefix", "<o>.evil.example/x", "en", "t1",
                 "<o>/chat/en/dashboard?_at=t1"},
        NextCase{"origin_with_userinfo_trick", "<o>@evil.example/x", "en", "t1",
                 "<o>/chat/en/dashboard?_at=t1"},
        NextCase{"other_scheme", "http://app.mirval.localhost:8443/x", "en", "t1",
                 "<o>/chat/en/dashboard?_at=t1"},
        NextCase{"token_outside_the_safe_set", std::nullopt, "en", "a b+c/d=e&f?g#h%\u00E9*-._~",
                 "<o>/chat/en/dashboard?_at=a+b%2Bc%2Fd%3De%26f%3Fg%23h%25%C3%A9*-._%7E"},
        NextCase{"token_with_quotes", std::nullopt, "en", "\"'\\<",
                 "<o>/chat/en/dashboard?_at=%22%27%5C%3C"}),
    [](const auto& info) { return std::string(info.param.name); });

// An origin that is not a URL keeps the text as it is, and no "_at" is added in either case.
TEST(NextAddress, TextThatDoesNotParseIsUsedUnchanged) {
  // Only an origin that is no URL can give such a page.
  EXPECT_EQ(sign_in_next_address("no origin", std::string("no origin/x"), "en", "t"),
            "no origin/x");
  EXPECT_EQ(sign_in_next_address("no origin", std::nullopt, "es", "t"),
            "no origin/chat/es/dashboard");
}

TEST(HandOverScript, PassesTokenAndAddressAsJsonStringLiterals) {
  // Quote, backslash, U+2028, U+2029 and newline must come out as escapes; the single quote and
  // "</script>" stay literal inside the double-quoted strings.
  const std::string token = "a\"b'c\\d\u2028e\u2029f</script>\n";
  const std::string next = "https://app.example/x?q='\"\\&_at=1";
  // The token goes into both storage keys only when the page is on the given origin, failures of
  // storage are swallowed, and the page is sent to the next address either way.
  EXPECT_EQ(hand_over_script(token, next, "https://app.example"),
            "if(location.origin===\"https://app.example\"){"
            "try{localStorage.setItem('token',\"a\\\"b'c\\\\d\\u2028e\\u2029f</script>\\n\");"
            "localStorage.setItem('access_token',\"a\\\"b'c\\\\d\\u2028e\\u2029f</script>\\n\");"
            "}catch(e){}}location.href=\"https://app.example/x?q='\\\"\\\\&_at=1\";");
}

TEST(PairPollPath, TheCodeIsOnePathSegment) {
  // Reserved characters, "%" and space are percent-encoded, and "." and ".." are encoded so they
  // cannot act as dot-segments, while "..." stays; "é" becomes its UTF-8 bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"abc-123_~.", "/auth/pair/abc-123_~."},
      {"a/b", "/auth/pair/a%2Fb"},
      {"a?b#c", "/auth/pair/a%3Fb%23c"},
      {"a%2Fb", "/auth/pair/a%252Fb"},
      {"a b", "/auth/pair/a%20b"},
      {"..", "/auth/pair/%2E%2E"},
      {".", "/auth/pair/%2E"},
      {"...", "/auth/pair/..."},
      {"\u00E9", "/auth/pair/%C3%A9"},
  };
  for (const auto& [code, want] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(pair_poll_path(code), want);
  }
}

TEST_F(SignInTest, ACodeOfAnyTextIsPolledAsOneSegment) {
  // A code with slashes and dot-segments that could climb out to another route if sent unencoded.
  const std::string code = "x/../../auth/me?y#z%41";
  pairing.hand_out_next(code, "/signin");
  const std::size_t call = start("google");
  pass({.polls = 1, .still_waiting = 1});
  EXPECT_EQ(poll_targets(),
            std::vector<std::string>{"/auth/pair/x%2F..%2F..%2Fauth%2Fme%3Fy%23z%2541"});
  // Encoded as one segment, the poll never reaches the /auth/me route.
  EXPECT_TRUE(service->requests_to("/auth/me").empty());
  pairing.sign_in(code, "tok");
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(call), ok());
}

// Poll replies that are no token yet: the sign-in goes on to the next code.
TEST_F(SignInTest, PollRepliesWithoutATokenMoveOnToTheNextCode) {
  // Starting Apple supersedes Google; from then on Apple polls google-1 and apple-2 in every pass.
  const std::size_t google = start("google");
  const std::size_t apple = start("apple");
  t.pump();
  pass({.polls = 2, .still_waiting = 1, .ending = {google}});
  // An empty, non-string or null token, a body that is not an object or not JSON, and a non-2xx
  // status even with a token are all treated as no token yet.
  const std::vector<Reply> not_yet = {
      Reply{200, R"({"token":""})"},
      Reply{200, R"({"token":7})"},
      Reply{200, R"({"token":null})"},
      Reply{200, R"(["token"])"},
      Reply{200, "token"},
      Reply{500, R"({"token":"t-500"})"},
      Reply{404, R"({"token":"t-404"})"},
  };
  for (const Reply& reply : not_yet) {
    SCOPED_TRACE(reply.body);
    service->on("GET", "/auth/pair/google-1", reply);
    // polls=2 shows that each of these replies moves on to apple-2 in the same pass.
    pass({.polls = 2, .still_waiting = 1});
  }
  Reply dropped{200, R"({"token":"t-dropped"})"};
  // A reply cut off mid-body also yields no token, so t-dropped is never held.
  dropped.drop = Drop::MidBody;
  service->on("GET", "/auth/pair/google-1", dropped);
  pass({.polls = 2, .still_waiting = 1});
  EXPECT_FALSE(current_token(app()));
  // A "next" of 5 is not text, so the hand-over falls back to the dashboard.
  service->on("GET", "/auth/pair/apple-2", Reply{200, R"({"token":"t-apple","next":5})"});
  pass({.polls = 2, .still_waiting = 0});
  EXPECT_EQ(answer(apple), ok());
  EXPECT_EQ(current_token(app()), "t-apple");
  t.pump();
  ASSERT_FALSE(main_evals().empty());
  // A "next" that is not text gives the dashboard.
  EXPECT_NE(main_evals().back().find("/chat/en/dashboard?_at=t-apple"), std::string::npos);
}

TEST_F(SignInTest, CompletionStoresTheTokenWakesTheLoopAndHandsItToTheMainWindow) {
  const std::string token = "tok\"'\\\u2028 +";
  const std::string next = origin() + "/chat/es/c/9?x=1";
  const std::size_t call = start("microsoft");
  t.pump();
  ASSERT_TRUE(window("pair"));
  (void)remote()->wake.take();
  pairing.sign_in("microsoft-1", token, next);
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(call), ok());
  EXPECT_EQ(current_token(app()), token);
  EXPECT_EQ(stored_token(), token);
  EXPECT_TRUE(remote()->wake.take());
  EXPECT_TRUE(pending().empty());

  recorder().clear();
  t.pump();
  EXPECT_FALSE(window("pair"));
  const std::string want_next = next + "&_at=tok%22%27%5C%E2%80%A8+%2B";
  // The token goes into the page's storage only on the web app's own origin.
  const std::string want_script =
      "if(location.origin===\"" + origin() +
      "\"){try{localStorage.setItem('token',\"tok\\\"'\\\\\\u2028 +\");"
      "localStorage.setItem('access_token',\"tok\\\"'\\\\\\u2028 +\");}catch(e){}}"
      "location.href=\"" +
      want_next + "\";";
  EXPECT_EQ(main_evals(), std::vector<std::string>{want_script});
  // The pair window goes first, then the main window comes forward.
  auto calls = recorder().calls();
  // The pair window closes first; the main window is then shown, kept on top while focused, and
  // let go of the top again.
  const std::vector<std::string> want_calls = {
      "windows.close pair",  "windows.focus main", "windows.unminimize main", "windows.show main",
      "windows.on_top main", "windows.focus main", "windows.not_on_top main"};
  std::vector<std::string> window_calls;
  // Only window calls are compared, so other recorded calls do not affect the order check.
  for (const auto& line : calls) {
    if (line.rfind("windows.", 0) == 0) window_calls.push_back(line);
  }
  EXPECT_EQ(window_calls, want_calls);
}

TEST_F(SignInTest, ASignInOfAnotherUserKeepsTheSession) {
  // Signed in as u1 with an approval window open; a sign-in as u2 replaces the token and leaves
  // that window alone.
  hold(jwt(R"({"sub":"u1"})"));
  platform::WindowSpec approval;
  approval.label = "approval";
  approval.url = "about:blank";
  ASSERT_TRUE(app().platform().windows->build(approval));
  const std::size_t call = start("google");
  pairing.sign_in("google-1", jwt(R"({"sub":"u2"})"));
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(call), ok());
  t.pump();
  EXPECT_EQ(current_token(app()), jwt(R"({"sub":"u2"})"));
  EXPECT_TRUE(window("approval"));
}

TEST_F(SignInTest, WithoutAMainWindowTheTokenIsStoredAndNothingShown) {
  // With the main window gone, completion still stores the token but shows nothing.
  ASSERT_TRUE(app().platform().windows->close("main"));
  const std::size_t call = start("amazon");
  pairing.sign_in("amazon-1", "tok");
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(call), ok());
  recorder().clear();
  t.pump();
  EXPECT_EQ(stored_token(), "tok");
  EXPECT_TRUE(recorder().calls_starting("windows.show").empty());
}

TEST_F(SignInTest, ATokenFoundByASupersededSignInIsDropped) {
  // The older sign-in is mid-poll when the newer one starts: the reply it gets is not used.
  std::promise<void> polled;
  std::shared_future<void> release_poll;
  std::promise<void> release;
  release_poll = release.get_future().share();
  const std::size_t first = start("google");
  // The handler blocks the first sign-in mid-poll until release is set.
  service->on("GET", "/auth/pair/google-1", [&](const test_service::RecordedRequest&) {
    polled.set_value();
    release_poll.wait();
    return Reply{200, R"({"token":"late"})"};
  });
  t.clock().advance(POLL_INTERVAL);
  // From here the first sign-in is inside its poll request.
  polled.get_future().wait();
  pairing.hand_out_next("apple-code", "/s");
  std::thread newer([&] { (void)social_login(app(), "apple"); });
  // Generation 2 shows the newer sign-in has superseded the first.
  wait_until([&] { return app().context().sign_in_generation.load() == 2; });
  // Let the newer one reach its start request before the old reply arrives.
  wait_until([&] { return start_count() == 2; });
  // Later polls of google-1 now get no token, so "late" reaches only the first sign-in's reply.
  service->on("GET", "/auth/pair/google-1", Reply{200, R"({"status":"pending"})"});
  release.set_value();
  // The late token is thrown away: nothing is held or stored.
  EXPECT_EQ(answer(first), failed(SUPERSEDED));
  EXPECT_FALSE(current_token(app()));
  EXPECT_FALSE(stored_token());
  // Ends the newer sign-in's sleep so its thread can be joined.
  t.clock().shut_down();
  newer.join();
}

TEST_F(SignInTest, ATokenThatCannotBeSealedIsStillHeldForThisRun) {
  // Sealing fails, so the file write is skipped while the token is still held and handed to the
  // main window.
  recorder().fail("data_protection.protect", "no key");
  const std::size_t call = start("google");
  pairing.sign_in("google-1", "tok");
  pass({.polls = 1, .still_waiting = 0});
  EXPECT_EQ(answer(call), ok());
  EXPECT_EQ(current_token(app()), "tok");
  EXPECT_FALSE(stored_token());
  t.pump();
  EXPECT_EQ(main_evals().size(), 1u);
}

}  // namespace
}  // namespace mirval::remote
