/*
 * Tests the update commands the update page reaches: building the context JSON from a pending
 * update reply, gating those commands by window and page, dismissing with a one-day snooze,
 * choosing an install route for each kind of pending reply, and reporting the package manager's
 * install outcome. Most tests set state through the UpdateTest fixture (set_pending, open_window,
 * the headless platform), run one command, then check recorded platform calls, the update log and
 * files under the test directory. Install work finishes after the command returns, so those tests
 * pump the event loop before checking.
 */
#include "update/update_commands.h"

#include <gtest/gtest.h>

#include "config/service_config.h"
#include "shell/command_gate.h"
#include "update/update_check.h"
#include "update_fixture.h"

namespace mirval::update {
namespace {

using namespace testing;

// One row of the context table; `name` becomes the test name and `want` is the exact serialized
// text expected.
struct ContextCase {
  const char* name;
  // std::nullopt means no update reply is pending.
  std::optional<json> pending;
  const char* lang;
  const char* want;
};

class UpdateContext : public ::testing::TestWithParam<ContextCase> {};

TEST_P(UpdateContext, IsWrittenByteForByte) {
  const auto& c = GetParam();
  // The comparison is on text, so key order, number formatting and string escaping must all match;
  // "1.2.53" is passed as the current version for every row.
  EXPECT_EQ(dump_json(update_context_for(c.pending, "1.2.53", c.lang)), c.want);
}

// Dereferences the parse result without a check, so every literal given here must be valid JSON.
json parsed(const char* text) { return *parse_json(text); }

// ServerReply shows the mapping: a non-empty "url" gives has_installer true, "latest_version"
// becomes "latest", and "notes" is dropped. "version" stands in only when "latest_version" is
// absent, not when it is null. Wrongly typed members fall back to the defaults. An empty "url"
// counts as no installer. Markup and U+2028 are written back raw (bytes E2 80 A8), not escaped.
INSTANTIATE_TEST_SUITE_P(
    Pending, UpdateContext,
    ::testing::Values(
        ContextCase{"NoneYet", std::nullopt, "en",
                    R"({"current":"1.2.53","has_installer":false,"lang":"en","latest":"",)"
                    R"("mandatory":false,"store":false,"store_url":""})"},
        ContextCase{"ServerReply",
                    parsed(R"({"update_available":true,"url":"https://cdn.example/a.exe",)"
                           R"("store_url":"https://s.example/x","latest_version":"1.3.0",)"
                           R"("mandatory":true,"notes":"ignored"})"),
                    "br",
                    R"({"current":"1.2.53","has_installer":true,"lang":"br","latest":"1.3.0",)"
                    R"("mandatory":true,"store":false,"store_url":"https://s.example/x"})"},
        ContextCase{"StoreResult", parsed(R"({"count":2,"mandatory":true,"store":true})"), "es",
                    R"({"current":"1.2.53","has_installer":false,"lang":"es","latest":"",)"
                    R"("mandatory":true,"store":true,"store_url":""})"},
        ContextCase{
            "VersionWhenLatestIsAbsent",
            parsed(R"({"update_available":true,"store_url":"https://s/x","version":"2.0.0"})"),
            "pt",
            R"({"current":"1.2.53","has_installer":false,"lang":"pt","latest":"2.0.0",)"
            R"("mandatory":false,"store":false,"store_url":"https://s/x"})"},
        ContextCase{"LatestNullHidesVersion",
                    parsed(R"({"latest_version":null,"version":"2.0.0","url":"https://c/a.exe"})"),
                    "en",
                    R"({"current":"1.2.53","has_installer":true,"lang":"en","latest":"",)"
                    R"("mandatory":false,"store":false,"store_url":""})"},
        ContextCase{"MistypedMembers",
                    parsed(R"({"url":7,"store_url":["x"],"latest_version":1.3,)"
                           R"("mandatory":"true","store":1})"),
                    "en",
                    R"({"current":"1.2.53","has_installer":false,"lang":"en","latest":"",)"
                    R"("mandatory":false,"store":false,"store_url":""})"},
        ContextCase{"EmptyUrl", parsed(R"({"url":"","store_url":"https://s/x"})"), "en",
                    R"({"current":"1.2.53","has_installer":false,"lang":"en","latest":"",)"
                    R"("mandatory":false,"store":false,"store_url":"https://s/x"})"},
        ContextCase{"MarkupStaysText",
                    parsed(R"({"latest_version":"<b>1.3</b>\u2028","url":"https://c/a.exe"})"),
                    "en",
                    "{\"current\":\"1.2.53\",\"has_installer\":true,\"lang\":\"en\",\"latest\":"
                    "\"<b>1.3</b>\xE2\x80\xA8\",\"mandatory\":false,\"store\":false,"
                    "\"store_url\":\"\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, ContextCarriesTheUiLanguageAndVersion) {
  // The language comes from the app's preference rather than a parameter, so setting "br" here
  // must show up as "lang".
  app().context().language_preference.set(std::string("br"));
  set_pending(json{{"latest_version", "1.3.0"}, {"url", "https://cdn.example/a.exe"}});
  auto context = update_context(app());
  ASSERT_TRUE(context);
  EXPECT_EQ(dump_json(*context),
            R"({"current":"1.2.53","has_installer":true,"lang":"br","latest":"1.3.0",)"
            R"("mandatory":false,"store":false,"store_url":""})");
}

// The update page's calls, as its window's bridge delivers them.
class UpdatePageCalls : public UpdateTest {
 protected:
  // The answer to `command` called with {} from the page at `page_url` in the window `label`.
  std::pair<bool, std::string> call(const std::string& label, const std::string& page_url,
                                    const std::string& command) {
    // Stays empty if the bridge never calls back, which the EXPECT_TRUE below reports by command
    // name.
    std::optional<std::pair<bool, std::string>> answer;
    platform::BridgeCall bridge_call{label, page_url, true, command, "{}"};
    handle_bridge_call(app(), service_addresses(app()).access, grants, bridge_call,
                       [&](bool resolved, std::string text) { answer.emplace(resolved, text); });
    EXPECT_TRUE(answer) << command << " was not answered";
    // An unanswered call becomes {false, ""}, so the caller's comparison fails instead of
    // throwing.
    return answer.value_or(std::pair<bool, std::string>{false, ""});
  }
  const std::string page = config::local_page_url("update.html");
  // Shared by every call in one test, so grant lookups may be cached between calls.
  config::GrantCache grants;
};

// The pending reply has an empty "url" and a store page, so has_installer is false and installing
// hands the store page to the browser.
TEST_F(UpdatePageCalls, ReachTheUpdateCommands) {
  set_pending(json{{"latest_version", "1.3.0"},
                   {"mandatory", true},
                   {"url", ""},
                   {"store_url", "https://s.example/x"}});
  open_window("update");

  EXPECT_EQ(
      call("update", page, "update_context"),
      std::make_pair(true, std::string(R"({"current":"1.2.53","has_installer":false,)"
                                       R"("lang":"en","latest":"1.3.0","mandatory":true,)"
                                       R"("store":false,"store_url":"https://s.example/x"})")));
  // The bridge answers "null" for a command that returns nothing.
  EXPECT_EQ(call("update", page, "update_install"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(calls("opener."), std::vector<std::string>{"opener.open_url https://s.example/x"});
  EXPECT_EQ(call("update", page, "update_dismiss"), std::make_pair(true, std::string("null")));
  // Dismissing closes the update window and leaves a snooze in place.
  EXPECT_FALSE(window_open("update"));
  EXPECT_TRUE(snooze_stands(app()));
}

// A service page in the main window gets the same refusal for all three commands, sent as a
// JSON-encoded string.
TEST_F(UpdatePageCalls, AreRefusedToTheWebApp) {
  open_window("main");
  for (const char* command : {"update_context", "update_dismiss", "update_install"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call("main", service->origin() + "/chat/en/", command),
              std::make_pair(
                  false, json(std::string("Command ") + command + " not allowed by ACL").dump()));
  }
  // Refused dismisses must not reach update_dismiss, so no snooze is written.
  EXPECT_FALSE(snooze_stands(app()));
}

TEST_F(UpdateTest, DismissSnoozesForADayAndClosesTheWindow) {
  const json update = {{"update_available", true}, {"url", "https://cdn.example/a.exe"}};
  set_pending(update);
  open_window("update");
  // An offered installer must not stop dismiss from closing the window or change the pending
  // reply.
  offer({.build = 154, .version = "1.2.54", .installer_path = "/dl/a.exe"});

  auto result = update_dismiss(app());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, json(nullptr));
  // The snooze file holds the dismiss time in whole seconds.
  EXPECT_EQ(read_or_empty(t.local_file("update_later")), format_integer(now_s()));
  EXPECT_FALSE(window_open("update"));
  EXPECT_EQ(pending(), update);

  // Within the day the background pass sends nothing; a manual check lifts the snooze.
  t.clock().advance(std::chrono::seconds(86399));
  // 86399 seconds is one second short of a day, so the snooze still holds and no version request
  // is sent.
  EXPECT_FALSE(update_check_pass(app(), false));
  EXPECT_TRUE(version_requests().empty());
  // A manual check removes the snooze file and sends exactly one request.
  manual_update_check(app(), "main");
  EXPECT_FALSE(path_exists(t.local_file("update_later")));
  EXPECT_EQ(version_requests().size(), 1u);
}

// With no update window open, dismiss still writes the snooze and makes no close call.
TEST_F(UpdateTest, DismissWithoutAWindowStillSnoozes) {
  ASSERT_TRUE(update_dismiss(app()));
  EXPECT_TRUE(snooze_stands(app()));
  EXPECT_TRUE(calls("windows.close").empty());
}

// What update_install starts for each kind of pending update.
struct RouteCase {
  const char* name;
  std::optional<json> pending;
  // The calls the install leads to, in order, once its work is done.
  std::vector<std::string> want_calls;
  // Whether the update window is still open after the install.
  bool window_stays;
  // An empty string means no line may appear in the update log.
  const char* want_log;
  // Sets the headless identity's packaged flag for this row.
  bool packaged = false;
};

class InstallRoute : public UpdateTest, public ::testing::WithParamInterface<RouteCase> {
 protected:
  // Keeps, in order, only recorded calls that start with one of these prefixes; rfind(prefix, 0)
  // == 0 tests for a prefix.
  std::vector<std::string> route_calls() {
    std::vector<std::string> out;
    for (const auto& call : recorder().calls()) {
      for (const char* prefix : {"windows.close", "store.", "installer.", "process.", "opener.",
                                 "app.exit", "dialogs."}) {
        if (call.rfind(prefix, 0) == 0) out.push_back(call);
      }
    }
    return out;
  }
};

TEST_P(InstallRoute, StartsTheRightWork) {
  const auto& c = GetParam();
  open_window("main");
  open_window("update");
  // The store reports one update that is not mandatory, for the Store row.
  platform().headless_store().set_updates({1, false});
  // The installer that is downloaded passes its check.
  platform().headless_verifier().set_check(
      [](const std::string&, std::string_view, std::string_view) -> Result<std::string> {
        // Every verification succeeds with this fixed result, so rows differ only in route.
        return std::string("timestamp:1780000000\tfile:mirval_1.3.0_amd64.deb\thashed");
      });
  platform().headless_identity().packaged = c.packaged;
  const std::string installer = service->origin() + "/dl/mirval_1.3.0_amd64.deb";
  if (c.pending) {
    // "{installer}" stands for the test service's installer address.
    std::string text = dump_json(*c.pending);
    // 11 is the length of "{installer}"; each occurrence becomes the test service's .deb address.
    for (auto at = text.find("{installer}"); at != std::string::npos; at = text.find("{installer}"))
      text.replace(at, 11, installer);
    set_pending(*parse_json(text));
  }
  // The service serves a real built package and a signature file, so the Installer and
  // PackagedInstall routes can download both.
  service->on(
      "GET", "/dl/mirval_1.3.0_amd64.deb",
      Reply{200, make_deb(t.local_dir() + "-debs", "mirval-desktop", "1.3.0", machine_arch()),
            "application/octet-stream"});
  service->on("GET", "/dl/mirval_1.3.0_amd64.deb.minisig", Reply{200, "signature", "text/plain"});
  // "Later" to a restart.
  platform().headless_dialogs().answer_message(1);
  // Clears earlier calls, such as opening the windows, so route_calls sees only what the install
  // starts.
  recorder().clear();

  // The command returns null at once; the download, install and dialog follow later.
  auto result = update_install(app());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, json(nullptr));

  const std::string path = t.local_file("mirval_1.3.0_amd64.deb");
  std::vector<std::string> want;
  for (std::string call : c.want_calls) {
    // 6 is the length of "{path}", which becomes the local file the installer is saved to.
    for (auto at = call.find("{path}"); at != std::string::npos; at = call.find("{path}"))
      call.replace(at, 6, path);
    want.push_back(call);
  }
  // Waits until at least as many route calls as expected have arrived and the log matches; an
  // empty want_log requires an empty update log.
  EXPECT_TRUE(pump_until(t, [&] {
    return route_calls().size() >= want.size() &&
           update_log() == (c.want_log[0] ? log_line(c.want_log) : "");
  }));
  // Exact list, so extra calls or a different order fail.
  EXPECT_EQ(route_calls(), want);
  EXPECT_EQ(window_open("update"), c.window_stays);
}

// Store closes the window before asking the store, but Installer verifies, installs and shows the
// message before closing it. The text "true" is not a store flag, so that row goes to the store
// page. A javascript: or relative store page is never opened, though the window still closes. With
// nothing to install or open, no calls are made and the window stays.
INSTANTIATE_TEST_SUITE_P(
    Pending, InstallRoute,
    ::testing::Values(
        RouteCase{
            "Store",
            json{{"count", 1}, {"latest_version", "1.2.54"}, {"mandatory", false}, {"store", true}},
            {"windows.close update", "store.install_updates main",
             "dialogs.message MIRVAL MIRVAL 1.2.54 is installed. Restart to finish."},
            false,
            "store install finished: true"},
        RouteCase{"Installer",
                  json{{"url", "{installer}"},
                       {"store_url", "https://s.example/x"},
                       {"latest_version", "1.3.0"}},
                  {"installer.verify {path}", "store.install_package_file {path}",
                   "dialogs.message MIRVAL MIRVAL 1.3.0 is installed. Restart to finish.",
                   "windows.close update"},
                  false,
                  "package install finished"},
        // Handed to the browser, an update the program cannot install leaves no window behind
        // with a button that does nothing, mandatory or not.
        RouteCase{"StorePageOnly",
                  json{{"url", ""}, {"store_url", "https://s.example/x"}, {"mandatory", true}},
                  {"opener.open_url https://s.example/x", "windows.close update"},
                  false,
                  ""},
        RouteCase{"StoreFlagAsText",
                  json{{"store", "true"}, {"store_url", "https://s.example/x"}},
                  {"opener.open_url https://s.example/x", "windows.close update"},
                  false,
                  ""},
        RouteCase{"StorePageThatIsNotWeb",
                  json{{"store_url", "javascript:alert(1)"}},
                  {"windows.close update"},
                  false,
                  ""},
        RouteCase{"StorePageRelative",
                  json{{"store_url", "/download"}},
                  {"windows.close update"},
                  false,
                  ""},
        // A packaged install takes the service's package as any other run does, through the
        // package manager.
        RouteCase{"PackagedInstall",
                  json{{"url", "{installer}"},
                       {"store_url", "https://s.example/x"},
                       {"version", "1.3.0"},
                       {"mandatory", true}},
                  {"installer.verify {path}", "store.install_package_file {path}",
                   "dialogs.message MIRVAL MIRVAL 1.3.0 is installed. Restart to finish.",
                   "windows.close update"},
                  false,
                  "package install finished",
                  true},
        RouteCase{"NothingToGo", json{{"url", ""}, {"store_url", ""}}, {}, true, ""},
        RouteCase{"NothingPending", std::nullopt, {}, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct StoreInstallCase {
  const char* name;
  // Text thrown by the next store call, reported as a task error.
  std::optional<std::string> crash;
  // Text the recorded store.install_updates call fails with.
  std::optional<std::string> failure;
  platform::StoreUpdates updates;
  // Whether the headless store reports the install as completed.
  bool completed;
  const char* want_log;
  const char* want_message;
};

class StoreInstall : public UpdateTest, public ::testing::WithParamInterface<StoreInstallCase> {};

TEST_P(StoreInstall, LogsItsOutcomeAndTellsThePerson) {
  const auto& c = GetParam();
  auto& store = platform().headless_store();
  if (c.crash) store.crash_next_call(*c.crash);
  if (c.failure) recorder().fail("store.install_updates", *c.failure);
  store.set_updates(c.updates);
  store.set_install_completed(c.completed);

  open_window("main");
  // Answers each message with its first button.
  platform().headless_dialogs().answer_message(0);
  // The task runs on its own, so the pump below lets it finish before any check.
  store_install_task(app(), "", "1.2.54");
  t.pump();

  EXPECT_EQ(update_log(), log_line(c.want_log));
  const auto shown = platform().headless_dialogs().messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, c.want_message);
  EXPECT_EQ(shown[0].parent_label, "main");
  // Only a finished install with result true counts as installed.
  const bool installed = std::string(c.want_log) == "store install finished: true";
  // The first button restarts after an install, and opens the service's site after a failure.
  EXPECT_EQ(app().context().restart_requested.load(), installed);
  // After a failure the first button opens the service's website, with "/" appended.
  EXPECT_EQ(calls("opener."), installed
                                  ? std::vector<std::string>{}
                                  : std::vector<std::string>{"opener.open_url " +
                                                             service_config(app()).website + "/"});
}

// Completed needs both pending updates and a completed install; NothingToInstall shows that zero
// updates count as a failure even when the install reports completion. CallFailed and TaskBroke
// pass their error text into both the log line and the message.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, StoreInstall,
    ::testing::Values(StoreInstallCase{"Completed",
                                       std::nullopt,
                                       std::nullopt,
                                       {2, true},
                                       true,
                                       "store install finished: true",
                                       "MIRVAL 1.2.54 is installed. Restart to finish."},
                      StoreInstallCase{"NotCompleted",
                                       std::nullopt,
                                       std::nullopt,
                                       {2, true},
                                       false,
                                       "store install finished: false",
                                       "The update could not be installed: the package manager "
                                       "installed nothing."},
                      StoreInstallCase{"NothingToInstall",
                                       std::nullopt,
                                       std::nullopt,
                                       {0, false},
                                       true,
                                       "store install finished: false",
                                       "The update could not be installed: the package manager "
                                       "installed nothing."},
                      StoreInstallCase{"CallFailed",
                                       std::nullopt,
                                       "0x80004005 unspecified",
                                       {1, false},
                                       true,
                                       "store install failed: 0x80004005 unspecified",
                                       "The update could not be installed: 0x80004005 unspecified"},
                      StoreInstallCase{"TaskBroke",
                                       "download queue gone",
                                       std::nullopt,
                                       {1, false},
                                       true,
                                       "store install task: download queue gone",
                                       "The update could not be installed: download queue gone"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::update
