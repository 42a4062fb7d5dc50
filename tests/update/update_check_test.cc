/*
 * Tests how the program learns of updates. It covers the version request's URL and headers, and
 * how the service's JSON reply becomes Pending, NoUpdate or Failed. It also covers the
 * package-manager check and its log lines, how a packaged install weighs that offer against the
 * service's, the timed background loop, and the menu's manual check with its dialogs. Most tests
 * call check_server_update or check_store_update on UpdateTest, then read version_requests,
 * pending(), update_log and the headless dialogs. UpdateLoopTest runs update_check_loop on its own
 * thread against a ScheduleClock, advancing time by hand and reading back the deadlines it waited
 * on.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "config/embedded_config.h"
#include "native/native_hooks.h"
#include "shell/run.h"
#include "shell/setup.h"
#include "update/update_commands.h"
#include "update/update_texts.h"
#include "update_fixture.h"

namespace mirval::update {
namespace {

using namespace testing;
using std::chrono::seconds;

// A version and the query that version_request_url must append for it.
struct BuildCase {
  const char* name;
  config::SemanticVersion version;
  const char* want_query;
};

class BuildNumber : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildNumber, GoesIntoTheQuery) {
  const auto& c = GetParam();
  EXPECT_EQ(version_request_url("https://app.mirval.example", c.version),
            std::string("https://app.mirval.example/api/app/version?") + c.want_query);
}

// The rows fix the build number: for major 1 with a minor of at least 1 it is (minor − 1) × 100 +
// patch, so 1.2.53 gives 153 and 1.10.9 gives 909. 1.0.7, 2.3.4 and 0.5.9 give the patch alone,
// and the platform is linux-x64 throughout.
INSTANTIATE_TEST_SUITE_P(
    Versions, BuildNumber,
    ::testing::Values(BuildCase{"OneZeroSeven", {1, 0, 7}, "platform=linux-x64&build=7"},
                      BuildCase{"OneTwoFiftyThree", {1, 2, 53}, "platform=linux-x64&build=153"},
                      BuildCase{"OneOneZero", {1, 1, 0}, "platform=linux-x64&build=0"},
                      BuildCase{"OneTenNine", {1, 10, 9}, "platform=linux-x64&build=909"},
                      BuildCase{"TwoThreeFour", {2, 3, 4}, "platform=linux-x64&build=4"},
                      BuildCase{"ZeroFiveNine", {0, 5, 9}, "platform=linux-x64&build=9"}),
    [](const auto& info) { return std::string(info.param.name); });

// The service offers the running build 153, so nothing is pending and the test looks only at the
// request sent.
TEST_F(UpdateTest, VersionRequestCarriesOnlyItsOwnUserAgent) {
  offer({.build = 153, .version = "1.2.53"});
  EXPECT_EQ(check_server_update(app()), CheckResult::NoUpdate);

  auto sent = version_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target, "/api/app/version?platform=linux-x64&build=153");
  EXPECT_EQ(sent[0].header("User-Agent"), "MirvalDesktop/1.2.53");
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
  // Header names are lower-cased over their first eight characters, the length of "x-mirval", so
  // an app header in any letter case is caught.
  for (const auto& [name, value] : sent[0].headers) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(name.size() >= 8 && ascii_lower(name.substr(0, 8)) == "x-mirval");
  }
}

struct ReplyCase {
  const char* name;
  Reply reply;
  CheckResult want;
};

class ServerReply : public UpdateTest, public ::testing::WithParamInterface<ReplyCase> {};

// A status-200 reply with this body, leaving the content type to Reply's default.
Reply json_reply(std::string body) { return Reply{200, std::move(body)}; }

// The body alone would be a valid pending update, so a Failed result can only come from the cut
// connection.
Reply dropped(Drop how) {
  Reply reply{200, R"({"update_available":true,"url":"https://app.mirval.localhost/a.exe"})"};
  reply.drop = how;
  return reply;
}

TEST_P(ServerReply, DecidesWhetherAnUpdateIsPending) {
  const auto& c = GetParam();
  service->on("GET", "/api/app/version", c.reply);

  EXPECT_EQ(check_server_update(app()), c.want);

  // The pending record must equal the parsed reply, extra members such as notes included, and it
  // must lead to the update window opening.
  if (c.want == CheckResult::Pending) {
    // The whole reply is kept, members the program does not read included.
    EXPECT_EQ(pending(), parse_json(c.reply.body).value_or(nullptr));
    EXPECT_TRUE(pump_until(t, [&] { return window_open("update"); }));
  } else {
    EXPECT_EQ(pending(), std::nullopt);
  }
  // Server check outcomes write nothing to the update log, unlike the store check.
  EXPECT_EQ(update_log(), "");
}

// Only a JSON boolean true counts as available, and it also needs a non-empty string url or
// store_url. Other parsed JSON, even an array, gives NoUpdate. A body that is not JSON, an empty
// 204, a non-200 status or a cut connection gives Failed.
INSTANTIATE_TEST_SUITE_P(
    Replies, ServerReply,
    ::testing::Values(
        ReplyCase{"InstallerUrl",
                  json_reply(R"({"update_available":true,"url":"https://cdn.example/a.exe",)"
                             R"("latest_version":"1.3.0","notes":["kept"]})"),
                  CheckResult::Pending},
        ReplyCase{"StoreUrlOnly",
                  json_reply(R"({"update_available":true,"url":"","store_url":"https://s/x"})"),
                  CheckResult::Pending},
        ReplyCase{"EmptyUrlNoStoreUrl", json_reply(R"({"update_available":true,"url":""})"),
                  CheckResult::NoUpdate},
        ReplyCase{"BothEmpty", json_reply(R"({"update_available":true,"url":"","store_url":""})"),
                  CheckResult::NoUpdate},
        ReplyCase{"UrlNotAString", json_reply(R"({"update_available":true,"url":7})"),
                  CheckResult::NoUpdate},
        ReplyCase{"AvailableAsText",
                  json_reply(R"({"update_available":"true","url":"https://cdn.example/a.exe"})"),
                  CheckResult::NoUpdate},
        ReplyCase{"AvailableAsNumber",
                  json_reply(R"({"update_available":1,"url":"https://cdn.example/a.exe"})"),
                  CheckResult::NoUpdate},
        ReplyCase{"NotAvailable",
                  json_reply(R"({"update_available":false,"url":"https://cdn.example/a.exe"})"),
                  CheckResult::NoUpdate},
        ReplyCase{"NoMembers", json_reply("{}"), CheckResult::NoUpdate},
        ReplyCase{"AnArray", json_reply("[]"), CheckResult::NoUpdate},
        ReplyCase{"NotJson", Reply{200, "<html>upgrade</html>", "text/html"}, CheckResult::Failed},
        ReplyCase{"EmptyBody", Reply{204, "", ""}, CheckResult::Failed},
        ReplyCase{"ServerError",
                  Reply{500, R"({"update_available":true,"url":"https://cdn.example/a.exe"})"},
                  CheckResult::Failed},
        ReplyCase{"NotFound", Reply{404, "{}"}, CheckResult::Failed},
        ReplyCase{"DroppedBeforeReply", dropped(Drop::BeforeReply), CheckResult::Failed},
        ReplyCase{"DroppedMidBody", dropped(Drop::MidBody), CheckResult::Failed}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected url is the service origin followed by installer_path, and latest_version is the
// release's version.
TEST_F(UpdateTest, TheServiceAnswersByTheBuildSent) {
  offer({.build = 154, .version = "1.2.54", .installer_path = "/dl/MIRVAL-1.2.54.exe"});
  EXPECT_EQ(check_server_update(app()), CheckResult::Pending);
  ASSERT_TRUE(pending());
  EXPECT_EQ((*pending())["url"], service->origin() + "/dl/MIRVAL-1.2.54.exe");
  EXPECT_EQ((*pending())["latest_version"], "1.2.54");
}

// A NoUpdate answer leaves an earlier pending record as it was.
TEST_F(UpdateTest, ACheckThatFindsNothingKeepsThePendingUpdate) {
  const json earlier = {{"update_available", true}, {"url", "https://cdn.example/a.exe"}};
  set_pending(earlier);
  offer({.build = 153, .version = "1.2.53"});
  EXPECT_EQ(check_server_update(app()), CheckResult::NoUpdate);
  EXPECT_EQ(pending(), earlier);
}

// With the update window already open, both checks return Pending at once. Neither sends a request
// or calls the store, and no pending record is written.
TEST_F(UpdateTest, AnOpenUpdateWindowAnswersWithoutARequest) {
  offer({.build = 154, .version = "1.2.54", .installer_path = "/dl/a.exe"});
  open_window("update");
  EXPECT_EQ(check_server_update(app()), CheckResult::Pending);
  EXPECT_EQ(check_store_update(app(), CheckKind::Background), CheckResult::Pending);
  EXPECT_TRUE(version_requests().empty());
  EXPECT_TRUE(calls("store.").empty());
  EXPECT_EQ(pending(), std::nullopt);
}

// Store outcomes and the exact lines they leave in the update log.
struct StoreCase {
  const char* name;
  CheckKind kind;
  std::optional<std::string> crash;
  std::optional<std::string> failure;
  platform::StoreUpdates updates;
  CheckResult want;
  const char* want_log;
  std::optional<json> want_pending;
};

class StoreCheck : public UpdateTest, public ::testing::WithParamInterface<StoreCase> {};

// A main window is opened so check_updates gets it as owner, seen as "store.check_updates main".
TEST_P(StoreCheck, LogsItsOutcome) {
  const auto& c = GetParam();
  open_window("main");
  if (c.crash) platform().headless_store().crash_next_call(*c.crash);
  if (c.failure) recorder().fail("store.check_updates", *c.failure);
  platform().headless_store().set_updates(c.updates);

  EXPECT_EQ(check_store_update(app(), c.kind), c.want);

  EXPECT_EQ(calls("store."),
            (std::vector<std::string>{"store.present", "store.check_updates main"}));
  // log_line adds the time prefix, so the table holds only the message.
  EXPECT_EQ(update_log(), log_line(c.want_log));
  EXPECT_EQ(pending(), c.want_pending);
  if (c.want_pending) {
    EXPECT_TRUE(pump_until(t, [&] { return window_open("update"); }));
  }
  // The service is asked too; here it offers nothing.
  EXPECT_EQ(version_requests().size(), 1u);
}

// A broken task and a failed call both give Failed but log different lines, and a manual failure
// is tagged "(manual)". A count of 0 is NoUpdate, while counts of 1 and 2 are Pending with count,
// mandatory, store:true and, when named, latest_version.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, StoreCheck,
    ::testing::Values(StoreCase{"TaskBroke",
                                CheckKind::Background,
                                "store context gone",
                                std::nullopt,
                                {},
                                CheckResult::Failed,
                                "store check task: store context gone",
                                std::nullopt},
                      StoreCase{"CallFailed",
                                CheckKind::Background,
                                std::nullopt,
                                "0x80070005 access denied",
                                {},
                                CheckResult::Failed,
                                "store check failed: 0x80070005 access denied",
                                std::nullopt},
                      StoreCase{"ManualCallFailed",
                                CheckKind::Manual,
                                std::nullopt,
                                "0x80070005 access denied",
                                {},
                                CheckResult::Failed,
                                "store check failed (manual): 0x80070005 access denied",
                                std::nullopt},
                      StoreCase{"NoUpdate",
                                CheckKind::Background,
                                std::nullopt,
                                std::nullopt,
                                {0, false},
                                CheckResult::NoUpdate,
                                "store check: no update",
                                std::nullopt},
                      StoreCase{"TwoOptional",
                                CheckKind::Background,
                                std::nullopt,
                                std::nullopt,
                                {2, false},
                                CheckResult::Pending,
                                "store check: 2 update(s), mandatory false",
                                json{{"count", 2}, {"mandatory", false}, {"store", true}}},
                      StoreCase{"OneMandatory",
                                CheckKind::Manual,
                                std::nullopt,
                                std::nullopt,
                                {1, true},
                                CheckResult::Pending,
                                "store check: 1 update(s), mandatory true",
                                json{{"count", 1}, {"mandatory", true}, {"store", true}}},
                      // The version the package manager names is what the window shows.
                      StoreCase{"WithItsVersion",
                                CheckKind::Background,
                                std::nullopt,
                                std::nullopt,
                                {1, false, "1.2.54"},
                                CheckResult::Pending,
                                "store check: 1 update(s), mandatory false, version 1.2.54",
                                json{{"count", 1},
                                     {"latest_version", "1.2.54"},
                                     {"mandatory", false},
                                     {"store", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no main window open, check_updates is called with no owner label.
TEST_F(UpdateTest, StoreUiHasNoOwnerWithoutAMainWindow) {
  EXPECT_EQ(check_store_update(app(), CheckKind::Background), CheckResult::NoUpdate);
  EXPECT_EQ(calls("store."), (std::vector<std::string>{"store.present", "store.check_updates"}));
}

// With no package manager on the system, the service still tells of a new version.
TEST_F(UpdateTest, WithoutAStoreThePackagedInstallAsksTheService) {
  platform().headless_store().set_present(false);
  offer({.build = 154, .version = "1.2.54", .installer_path = "/dl/mirval_1.2.54_amd64.deb"});
  // With no package manager, the only store call is the presence test. The service's release
  // becomes the pending record, logged as offered beyond the package manager's.
  EXPECT_EQ(check_store_update(app(), CheckKind::Background), CheckResult::Pending);
  EXPECT_EQ(calls("store."), std::vector<std::string>{"store.present"});
  EXPECT_EQ(version_requests().size(), 1u);
  ASSERT_TRUE(pending());
  EXPECT_EQ((*pending())["latest_version"], "1.2.54");
  EXPECT_EQ(update_log(),
            log_line("store check: no package manager") +
                log_line("service check: 1.2.54 offered beyond the package manager's"));
}

// A packaged install asks both roads; the service's package wins only when it is newer than
// what the package manager can install.
struct RoadCase {
  // store is what the package manager reports and service is the release offered. want_store_road
  // says which offer the update window should show.
  const char* name;
  platform::StoreUpdates store;
  // The service's release; none offers nothing.
  std::optional<Release> service;
  bool want_store_road;
  const char* want_latest;
};

class BothRoads : public UpdateTest, public ::testing::WithParamInterface<RoadCase> {};

// update_context_for turns the pending record into the window's data. store and has_installer must
// be opposite, so exactly one road is offered.
TEST_P(BothRoads, TheNewerOfferIsShown) {
  const auto& c = GetParam();
  open_window("main");
  platform().headless_identity().packaged = true;
  platform().headless_store().set_updates(c.store);
  if (c.service) offer(*c.service);

  EXPECT_EQ(check_store_update(app(), CheckKind::Background), CheckResult::Pending);

  ASSERT_TRUE(pump_until(t, [&] { return window_open("update"); }));
  ASSERT_TRUE(pending());
  // 1.2.53 is passed as the running version and en as the language.
  const json context = update_context_for(pending(), "1.2.53", "en");
  EXPECT_EQ(context["latest"], c.want_latest);
  EXPECT_EQ(context["store"], c.want_store_road);
  EXPECT_EQ(context["has_installer"], !c.want_store_road);
}

// Builds a release whose installer path names the version, e.g. release(300, "1.3.0") gives
// /dl/mirval-desktop_1.3.0_amd64.deb.
Release release(std::uint64_t build, const char* version) {
  return Release{.build = build,
                 .version = version,
                 .installer_path = std::string("/dl/mirval-desktop_") + version + "_amd64.deb"};
}

// The service's release is shown only when strictly newer than the package manager's version. On a
// tie the package manager wins (SameVersion), and with nothing from the service its offer stands.
INSTANTIATE_TEST_SUITE_P(
    Offers, BothRoads,
    ::testing::Values(
        // An install from a file: the package manager knows no source of it.
        RoadCase{"EmptyPackageManager", {0, false}, release(300, "1.3.0"), false, "1.3.0"},
        RoadCase{"ServiceNewer", {1, false, "1.2.54"}, release(300, "1.3.0"), false, "1.3.0"},
        RoadCase{"PackageManagerNewer", {1, false, "1.3.1"}, release(300, "1.3.0"), true, "1.3.1"},
        RoadCase{"SameVersion", {1, false, "1.3.0"}, release(300, "1.3.0"), true, "1.3.0"},
        // dpkg's order, not the text's: 1.10 is after 1.9.
        RoadCase{
            "OrderedAsDpkgDoes", {1, false, "1.9.0"}, release(1000, "1.10.0"), false, "1.10.0"},
        RoadCase{"ServiceSilent", {1, false, "1.2.54"}, std::nullopt, true, "1.2.54"}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty package manager and the service offering 1.3.0, the manual check must open the
// window and show no "latest version" dialog.
TEST_F(UpdateTest, APackagedInstallWithAnEmptyPackageManagerIsNotToldItIsCurrent) {
  open_window("main");
  platform().headless_identity().packaged = true;
  install_update_hooks(app());
  offer(release(300, "1.3.0"));
  native::run_manual_update_check(app(), "main");
  ASSERT_TRUE(pump_until(t, [&] { return window_open("update"); }));
  EXPECT_TRUE(platform().headless_dialogs().messages().empty());
  EXPECT_EQ(update_context_for(pending(), "1.2.53", "en")["latest"], "1.3.0");
}

TEST_F(UpdateTest, StoreLogLinesAppend) {
  EXPECT_EQ(check_store_update(app(), CheckKind::Background), CheckResult::NoUpdate);
  const std::string first = log_line("store check: no update");
  // 21600 s is six hours. The second check's line is added after the first, each with its own
  // time.
  t.clock().advance(seconds(21600));
  EXPECT_EQ(check_store_update(app(), CheckKind::Background), CheckResult::NoUpdate);
  EXPECT_EQ(update_log(), first + log_line("store check: no update"));
}

// The loop on an application of its own whose clock notes every deadline; the version route
// notes the second each request arrived at.
class UpdateLoopTest : public UpdateTest {
 protected:
  // A second App on the same platform, runtime and config but driven by the hand-advanced clock,
  // with its own UpdateState for the loop to use.
  UpdateLoopTest() : looped(t.platform(), clock, t.runtime(), t.config(), {"mirval"}) {
    auto registered = register_service_addresses(looped);
    if (!registered) throw std::runtime_error(registered.error().message);
    looped.manage(std::make_shared<UpdateState>());
    // Records the clock's seconds at each request. It holds the mutex because the loop thread
    // calls this route while the test reads requests().
    service->on("GET", "/api/app/version", [this](const RecordedRequest&) {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(std::chrono::duration_cast<seconds>(clock.now()).count());
      return Reply{200, R"({"update_available":false})"};
    });
  }

  ~UpdateLoopTest() override {
    // Shutting the clock first lets a loop blocked on a deadline return, so the join below does
    // not wait forever.
    clock.shut_down();
    if (m_loop.joinable()) m_loop.join();
  }

  // packaged decides whether each pass also asks the store.
  void start_loop(bool packaged) {
    m_loop = std::thread([this, packaged] { update_check_loop(looped, packaged); });
  }

  void join_loop() { m_loop.join(); }

  // Returns a copy taken under the lock, so the test never reads while the route writes.
  std::vector<std::int64_t> requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

  ScheduleClock clock;
  App looped;

 private:
  std::thread m_loop;
  std::mutex m_mutex;
  std::vector<std::int64_t> m_requests;
};

using Seconds = std::vector<std::int64_t>;

// Times are seconds on the clock: the first pass at 8, then every 21600 s, giving 21608 and 43208.
// Each request arrives at its pass's deadline.
TEST_F(UpdateLoopTest, ChecksAfter8sThenEverySixHours) {
  start_loop(false);
  EXPECT_EQ(clock.deadlines(1), Seconds{8});
  EXPECT_EQ(requests(), Seconds{});

  clock.advance(seconds(8));
  EXPECT_EQ(clock.deadlines(2), (Seconds{8, 21608}));
  EXPECT_EQ(requests(), Seconds{8});

  clock.advance(seconds(21600));
  EXPECT_EQ(clock.deadlines(3), (Seconds{8, 21608, 43208}));
  EXPECT_EQ(requests(), (Seconds{8, 21608}));
}

// The file holds a unix time 86390 s before the first pass. At 8 s the snooze still applies; at
// 21608 s it is 86390 + 21600 = 107990 s old and the pass asks. So the snooze lasts more than
// 86390 s and no more than 107990 s.
TEST_F(UpdateLoopTest, APassUnderASnoozeSendsNothingAndTheNextOneChecks) {
  // Dismissed 86390 s before the first pass: that pass skips, the one six hours later checks.
  write_test_file(t.local_file("update_later"), format_integer(clock.unix_seconds() + 8 - 86390));
  start_loop(false);
  EXPECT_EQ(clock.deadlines(1), Seconds{8});
  clock.advance(seconds(8));
  EXPECT_EQ(clock.deadlines(2), (Seconds{8, 21608}));
  EXPECT_EQ(requests(), Seconds{});
  clock.advance(seconds(21600));
  EXPECT_EQ(clock.deadlines(3), (Seconds{8, 21608, 43208}));
  EXPECT_EQ(requests(), Seconds{21608});
}

// Each pass writes one store line and sends one service request, at 8 and at 21608 s.
TEST_F(UpdateLoopTest, APackagedInstallAsksTheStoreAndTheServiceAtEveryPass) {
  start_loop(true);
  EXPECT_EQ(clock.deadlines(1), Seconds{8});
  clock.advance(seconds(8));
  EXPECT_EQ(clock.deadlines(2), (Seconds{8, 21608}));
  const std::string first = format_integer(clock.unix_seconds()) + " store check: no update\n";
  EXPECT_EQ(update_log(), first);
  clock.advance(seconds(21600));
  EXPECT_EQ(clock.deadlines(3), (Seconds{8, 21608, 43208}));
  EXPECT_EQ(update_log(),
            first + format_integer(clock.unix_seconds()) + " store check: no update\n");
  EXPECT_EQ(requests(), (Seconds{8, 21608}));
}

// Shut down before the first deadline, the loop returns without ever checking.
TEST_F(UpdateLoopTest, EndsWhenTheClockShutsDown) {
  start_loop(false);
  EXPECT_EQ(clock.deadlines(1), Seconds{8});
  clock.shut_down();
  join_loop();
  EXPECT_EQ(requests(), Seconds{});
}

// The check the person asks for from the app menu.
class ManualCheck : public UpdateTest {
 protected:
  // Installed once per test, before any manual check runs.
  ManualCheck() { install_update_hooks(app()); }

  // Runs the check as the app menu's action does and waits for what it shows.
  void check_from(const std::string& label) {
    native::run_manual_update_check(app(), label);
    t.pump();
  }
  std::vector<platform::MessageSpec> messages() { return platform().headless_dialogs().messages(); }
};

// The update_later file written now is the snooze. A manual check removes it, still asks the
// service, and reports the running 1.2.53 in a message with no buttons, parented on the asking
// window.
TEST_F(ManualCheck, LiftsTheSnoozeAndSaysTheVersionIsCurrent) {
  open_window("main");
  write_test_file(t.local_file("update_later"), format_integer(now_s()));
  offer({.build = 153, .version = "1.2.53"});

  check_from("main");

  EXPECT_FALSE(path_exists(t.local_file("update_later")));
  EXPECT_EQ(version_requests().size(), 1u);
  auto shown = messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "MIRVAL");
  EXPECT_EQ(shown[0].text, "You have the latest version (1.2.53).");
  EXPECT_EQ(shown[0].parent_label, "main");
  EXPECT_TRUE(shown[0].buttons.empty());
}

// win-2 is never opened, so the message gets no parent.
TEST_F(ManualCheck, AGoneWindowGivesTheDialogNoParent) {
  offer({.build = 153, .version = "1.2.53"});
  check_from("win-2");
  auto shown = messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].parent_label, "");
}

// A found update opens the window and shows no dialog on top of it.
TEST_F(ManualCheck, AFoundUpdateShowsOnlyTheWindow) {
  offer({.build = 154, .version = "1.2.54", .installer_path = "/dl/a.exe"});
  check_from("main");
  EXPECT_TRUE(pump_until(t, [&] { return window_open("update"); }));
  EXPECT_TRUE(messages().empty());
}

// The open window answers the check, so no request is sent and nothing is shown.
TEST_F(ManualCheck, AnOpenUpdateWindowMeansNoRequestAndNoDialog) {
  offer({.build = 154, .version = "1.2.54", .installer_path = "/dl/a.exe"});
  open_window("update");
  check_from("main");
  EXPECT_TRUE(version_requests().empty());
  EXPECT_TRUE(messages().empty());
}

// A language preference and the exact warning it must produce; br and pt give different Portuguese
// wordings.
struct FailedCheckCase {
  const char* name;
  const char* language;
  const char* want;
};

class FailedManualCheck : public ManualCheck,
                          public ::testing::WithParamInterface<FailedCheckCase> {};

// A 503 makes the check fail, and the warning is shown in the chosen language.
TEST_P(FailedManualCheck, SaysTheCheckCouldNotBeDone) {
  const auto& c = GetParam();
  app().context().language_preference.set(std::string(c.language));
  service->on("GET", "/api/app/version", Reply{503, "{}"});

  check_from("main");

  auto shown = messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, c.want);
  EXPECT_EQ(shown[0].kind, platform::MessageKind::Warning);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, FailedManualCheck,
    ::testing::Values(
        FailedCheckCase{"English", "en", "Could not check for updates. Try again later."},
        FailedCheckCase{"Spanish", "es",
                        "No se pudo comprobar si hay actualizaciones. Inténtalo de nuevo más "
                        "tarde."},
        FailedCheckCase{"Brazilian", "br",
                        "Não foi possível verificar se há atualizações. Tente novamente mais "
                        "tarde."},
        FailedCheckCase{"European", "pt",
                        "Não foi possível verificar se existem atualizações. Tente novamente "
                        "mais tarde."}),
    [](const auto& info) { return std::string(info.param.name); });

// With the service stopped the request fails outright, and that is reported as a failed check, not
// as being current.
TEST_F(ManualCheck, AnUnreachableServiceIsAFailureNotTheLatestVersion) {
  service->stop();
  check_from("main");
  auto shown = messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, check_failed_text("en"));
}

// The first check fails on both the store and the service and shows one warning. After unfail the
// store reports no update while the service still returns 503, yet the second message says the
// version is current.
TEST_F(ManualCheck, APackagedInstallAsksTheStoreEachTime) {
  platform().headless_identity().packaged = true;
  service->on("GET", "/api/app/version", Reply{503, "{}"});
  recorder().fail("store.check_updates", "0x803F6107 no store account");

  check_from("main");

  EXPECT_EQ(version_requests().size(), 1u);
  EXPECT_EQ(update_log(), log_line("store check failed (manual): 0x803F6107 no store account"));
  auto shown = messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, check_failed_text("en"));

  recorder().unfail("store.check_updates");
  check_from("main");
  shown = messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].text, "You have the latest version (1.2.53).");
}

// Runs the real start_services and setup_app on a fresh TestApp; the native hooks must then hold a
// manual_update_check.
TEST(UpdateHooks, SetupGivesTheAppMenuItsCheck) {
  mirval::testing::TestApp t;
  ASSERT_EQ(start_services(t.app(), "/"), StartOutcome::Primary);
  auto setup = setup_app(t.app(), StartMode::Normal);
  ASSERT_TRUE(setup) << setup.error().message;
  EXPECT_TRUE(t.app().state<native::NativeState>()->hooks.get().manual_update_check);
}

}  // namespace
}  // namespace mirval::update
