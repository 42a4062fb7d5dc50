#include "remote/device_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "device_fixture.h"
#include "remote/device_limit.h"
#include "remote/remote_commands.h"
#include "test_service/device_account.h"

namespace mirval::remote {
namespace {

using namespace testing;
using std::chrono::seconds;

const std::string TOKEN = jwt(R"({"sub":"u1"})");
const std::string DISCONNECTED =
    "notices.show MIRVAL|This PC was disconnected in the MIRVAL panel.";

Visit profile_at(std::int64_t s) { return {s, "GET", "/auth/me"}; }
Visit language_at(std::int64_t s) { return {s, "GET", "/api/ui/lang"}; }
Visit presence_at(std::int64_t s) { return {s, "POST", "/assistant/ext-presence"}; }

class DeviceLoopTest : public DeviceTest {
 protected:
  Visit poll_at(std::int64_t s) { return {s, "GET", poll_target(remote()->device_id)}; }
  json last_presence_body() {
    auto sent = service->requests_to("/assistant/ext-presence");
    if (sent.empty()) return nullptr;
    return parse_json(sent.back().body).value_or(nullptr);
  }
};

class FirstSeventySeconds : public DeviceLoopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstSeventySeconds, FollowsTheScheduleOfEachStep) {
  const bool with_folder = GetParam();
  if (with_folder) authorize_folder("work");
  script_quiet_service();
  hold(TOKEN);

  // Passes of 4 s each from 0 s to 72 s: the profile every 60 s, the language and the heartbeat
  // every 30 s (so every eighth pass), the poll after every wait while a folder is authorized.
  for (int pass = 0; pass < 18; ++pass) ASSERT_TRUE(timed_out_pass());

  std::vector<Visit> want = {profile_at(0), language_at(0)};
  for (std::int64_t s = 4; s <= 72; s += 4) {
    // A pass ends at s with its heartbeat and poll; the next one starts at s.
    if (s == 4 || s == 36 || s == 68) want.push_back(presence_at(s));
    if (with_folder) want.push_back(poll_at(s));
    if (s == 32 || s == 64) want.push_back(language_at(s));
    if (s == 60) want.push_back(profile_at(s));
  }
  EXPECT_EQ(visits(), want);
}

INSTANTIATE_TEST_SUITE_P(Folders, FirstSeventySeconds, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithAFolder" : "WithoutAFolder");
});

TEST_F(DeviceLoopTest, PresenceWithoutAFolderCarriesAnEmptyRoot) {
  script_quiet_service();
  hold(TOKEN);
  ASSERT_TRUE(timed_out_pass());
  EXPECT_EQ(last_presence_body()["root"], json::array());
  EXPECT_TRUE(service->requests_to("/assistant/ext-poll").empty());
}

TEST_F(DeviceLoopTest, SignedOutEachPassSleeps5sAndSendsNothing) {
  script_quiet_service();
  for (int pass = 0; pass < 3; ++pass) {
    start_pass();
    until_waiting();
    t.clock().advance(seconds(4));
    EXPECT_FALSE(pass_ended());
    t.clock().advance(seconds(1));
    EXPECT_TRUE(end_pass());
  }
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(DeviceLoopTest, ATokenStoredDuringTheSignedOutSleepIsPresentRightAfterIt) {
  script_quiet_service();
  start_pass();
  until_waiting();
  // Storing the token wakes the loop; the sleep still runs its 5 s.
  ASSERT_TRUE(set_auth_token(app(), TOKEN));
  t.clock().advance(seconds(4));
  EXPECT_FALSE(pass_ended());
  t.clock().advance(seconds(1));
  ASSERT_TRUE(end_pass());
  EXPECT_TRUE(visits().empty());

  // The next pass does its due steps, then sends the presence without waiting.
  start_pass();
  ASSERT_TRUE(end_pass());
  EXPECT_EQ(visits(), (std::vector<Visit>{profile_at(5), language_at(5), presence_at(5)}));
}

TEST_F(DeviceLoopTest, AWakeDuringTheWaitSendsThePresenceAtOnce) {
  script_quiet_service();
  hold(TOKEN);
  ASSERT_TRUE(timed_out_pass());
  clear_visits();

  start_pass();
  until_waiting();
  t.clock().advance(seconds(2));
  files::notify_folders_changed(app());
  ASSERT_TRUE(end_pass());
  EXPECT_EQ(visits(), std::vector<Visit>{presence_at(6)});

  // The heartbeat marker moved: the next timed-out wait sends nothing.
  ASSERT_TRUE(timed_out_pass());
  EXPECT_EQ(visits(), std::vector<Visit>{presence_at(6)});
}

TEST_F(DeviceLoopTest, AWakeDuringATaskEndsTheNextWaitAtOnceWithTheNewRoot) {
  const std::string first = authorize_folder("first");
  script_quiet_service();
  timed("GET", "/assistant/ext-poll", reply(200, R"({"task":{"id":"t1"}})"));
  std::string second;
  during_task = [&] {
    // A folder authorized while the task runs, which lasts 30 s.
    second = authorize_folder("second");
    files::notify_folders_changed(app());
    timed("GET", "/assistant/ext-poll", reply(200, R"({"task":null})"));
    t.clock().advance(seconds(30));
  };
  hold(TOKEN);
  ASSERT_TRUE(timed_out_pass());
  ASSERT_EQ(tasks_run, (std::vector<json>{json{{"id", "t1"}}}));
  clear_visits();

  start_pass();
  ASSERT_TRUE(end_pass());
  EXPECT_EQ(visits(), (std::vector<Visit>{language_at(34), presence_at(34), poll_at(34)}));
  EXPECT_EQ(last_presence_body()["root"], (json{first, second}));
}

TEST_F(DeviceLoopTest, NoHeartbeatDuringATaskAndOneAfterTheNextWait) {
  authorize_folder("work");
  script_quiet_service();
  timed("GET", "/assistant/ext-poll", reply(200, R"({"task":{"id":"t1"}})"));
  during_task = [&] {
    timed("GET", "/assistant/ext-poll", reply(200, R"({"task":null})"));
    t.clock().advance(seconds(30));
  };
  hold(TOKEN);
  ASSERT_TRUE(timed_out_pass());
  clear_visits();

  ASSERT_TRUE(timed_out_pass());
  EXPECT_EQ(visits(), (std::vector<Visit>{language_at(34), presence_at(38), poll_at(38)}));
}

// One heartbeat answered with `reply`, with or without a device-limit reply kept (and its
// window open) before it.
struct HeartbeatCase {
  const char* name;
  Reply reply;
  bool kept_before;
  bool notice;
  enum Kept { Unchanged, Emptied, Replaced } kept;
  bool builds_window;
  bool closes_window;
  bool signs_out = false;
};

const json KEPT = {{"device_limit", true}, {"limit", 2}};

class HeartbeatReply : public DeviceLoopTest,
                       public ::testing::WithParamInterface<HeartbeatCase> {};

TEST_P(HeartbeatReply, ActsOnTheVerdict) {
  const HeartbeatCase& c = GetParam();
  script_quiet_service();
  timed("POST", "/assistant/ext-presence", c.reply);
  hold(TOKEN);
  if (c.kept_before) {
    app().context().last_limit_reply.set(KEPT);
    open_limit_window(app());
  }
  recorder().clear();

  // A pending wake: the pass sends the presence without waiting.
  remote()->wake.notify();
  ASSERT_TRUE(loop.run_pass());
  t.pump();

  EXPECT_EQ(notices(), c.notice ? std::vector<std::string>{DISCONNECTED}
                       : c.signs_out
                           ? std::vector<std::string>{"notices.show MIRVAL|Open MIRVAL and sign "
                                                      "in to continue."}
                           : std::vector<std::string>{});
  std::optional<json> want_kept;
  if (c.kept == HeartbeatCase::Unchanged && c.kept_before) want_kept = KEPT;
  if (c.kept == HeartbeatCase::Replaced) want_kept = parse_json(c.reply.body).release_value();
  EXPECT_EQ(app().context().last_limit_reply.get(), want_kept);
  EXPECT_EQ(recorder().calls_starting("windows.build limit").size(), c.builds_window ? 1u : 0u);
  EXPECT_EQ(recorder().calls_starting("windows.close limit").size(), c.closes_window ? 1u : 0u);
  EXPECT_EQ(t.platform().windows->exists("limit"),
            (c.kept_before && !c.closes_window) || c.builds_window);
  EXPECT_EQ(current_token(app()).has_value(), !c.signs_out);
}

Reply body(std::string text, int status = 200) { return reply(status, std::move(text)); }

using enum HeartbeatCase::Kept;
INSTANTIATE_TEST_SUITE_P(
    Table, HeartbeatReply,
    ::testing::Values(
        HeartbeatCase{"Revoked", body(R"({"revoked":true})"), true, true, Unchanged, false, false},
        HeartbeatCase{"RevokedAndOverTheLimit", body(R"({"revoked":true,"device_limit":true})"),
                      false, true, Unchanged, false, false},
        HeartbeatCase{"RevokedAsText", body(R"({"revoked":"true"})"), true, false, Emptied, false,
                      true},
        HeartbeatCase{"OverTheLimit", body(R"({"device_limit":true,"limit":3,"used":3,"x":1})"),
                      false, false, Replaced, true, false},
        HeartbeatCase{"OverTheLimitWithTheWindowOpen", body(R"({"device_limit":true,"limit":4})"),
                      true, false, Replaced, false, false},
        HeartbeatCase{"LimitAsText", body(R"({"device_limit":"true"})"), true, false, Emptied,
                      false, true},
        HeartbeatCase{"LetIn", body("{}"), true, false, Emptied, false, true},
        HeartbeatCase{"LetInWithNothingKept", body("{}"), false, false, Unchanged, false, false},
        HeartbeatCase{"NotAnObject", body("[1]"), true, false, Emptied, false, true},
        HeartbeatCase{"ServerError", body(R"({"device_limit":true})", 500), true, false, Unchanged,
                      false, false},
        HeartbeatCase{"NotJson", body("ok"), true, false, Unchanged, false, false},
        HeartbeatCase{"Unauthorized", body("{}", 401), true, false, Unchanged, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// One poll answered with `reply` while a device-limit reply is kept and its window open; the
// heartbeat is not due, so only the poll speaks.
struct PollCase {
  const char* name;
  Reply reply;
  bool notice;
  std::optional<json> task;  // the task run, if any
  bool replaces_kept;
};

class PollReply : public DeviceLoopTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollReply, ActsOnTheVerdictAndNeverClosesTheWindow) {
  const PollCase& c = GetParam();
  authorize_folder("work");
  script_quiet_service();
  hold(TOKEN);
  ASSERT_TRUE(timed_out_pass());
  app().context().last_limit_reply.set(KEPT);
  open_limit_window(app());
  timed("GET", "/assistant/ext-poll", c.reply);
  recorder().clear();
  clear_visits();

  ASSERT_TRUE(timed_out_pass());
  t.pump();

  EXPECT_EQ(visits(), std::vector<Visit>{poll_at(8)});
  EXPECT_EQ(notices(),
            c.notice ? std::vector<std::string>{DISCONNECTED} : std::vector<std::string>{});
  EXPECT_EQ(tasks_run, c.task ? std::vector<json>{*c.task} : std::vector<json>{});
  EXPECT_EQ(app().context().last_limit_reply.get(),
            c.replaces_kept ? parse_json(c.reply.body).release_value() : KEPT);
  EXPECT_TRUE(recorder().calls_starting("windows.close").empty());
  EXPECT_TRUE(t.platform().windows->exists("limit"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PollReply,
    ::testing::Values(
        PollCase{"Revoked", body(R"({"revoked":true,"task":{"id":"t"}})"), true, std::nullopt,
                 false},
        PollCase{"RevokedAsText", body(R"({"revoked":"true","task":{"id":"t"}})"), false,
                 json{{"id", "t"}}, false},
        PollCase{"OverTheLimitWithATask", body(R"({"device_limit":true,"task":{"id":"t"}})"), false,
                 std::nullopt, true},
        PollCase{"NullTask", body(R"({"task":null})"), false, std::nullopt, false},
        PollCase{"NoTask", body("{}"), false, std::nullopt, false},
        PollCase{"Task", body(R"({"task":{"id":"t1","kind":"files"},"other":1})"), false,
                 json{{"id", "t1"}, {"kind", "files"}}, false},
        PollCase{"TaskOfAnotherType", body(R"({"task":"x"})"), false, json("x"), false},
        PollCase{"ServerError", body(R"({"task":{"id":"t"}})", 500), false, std::nullopt, false},
        PollCase{"NotAnObject", body(R"(["task"])"), false, std::nullopt, false},
        PollCase{"TaskNestedTooDeeply",
                 body(R"({"task":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}"),
                 false, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceLoopTest, RevokedIsToldOnEveryReplyAndTheLoopGoesOn) {
  authorize_folder("work");
  script_quiet_service();
  timed("POST", "/assistant/ext-presence", body(R"({"revoked":true})"));
  timed("GET", "/assistant/ext-poll", body(R"({"revoked":true})"));
  hold(TOKEN);
  for (int pass = 0; pass < 9; ++pass) ASSERT_TRUE(timed_out_pass());
  // Two heartbeats (4 s, 36 s) and nine polls.
  EXPECT_EQ(notices().size(), 11u);
  EXPECT_TRUE(current_token(app()));
}

// A desktop without a notification server refuses the notice at every pass; the log has it once.
TEST_F(DeviceLoopTest, ARefusedRevokedNoticeIsLoggedOnce) {
  authorize_folder("work");
  script_quiet_service();
  timed("POST", "/assistant/ext-presence", body(R"({"revoked":true})"));
  timed("GET", "/assistant/ext-poll", body(R"({"revoked":true})"));
  recorder().fail("notices.show", "no notification server");
  hold(TOKEN);
  ::testing::internal::CaptureStderr();
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(timed_out_pass());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "MIRVAL: the device revoked notice was not shown: no notification server\n");
  EXPECT_EQ(notices().size(), 4u);
}

TEST_F(DeviceLoopTest, AnAccountOfTheServiceLetsThisPcInHandsOutATaskAndDisconnectsIt) {
  test_service::DeviceAccount account(*service, TOKEN);
  account.set_limit(2, false);
  account.queue_task({{"id", "t1"}});
  authorize_folder("work");
  hold(TOKEN);

  ASSERT_TRUE(timed_out_pass());
  EXPECT_EQ(tasks_run, (std::vector<json>{json{{"id", "t1"}}}));
  EXPECT_EQ(account.device_list()["devices"][0]["device_id"], remote()->device_id);
  ASSERT_TRUE(timed_out_pass());
  EXPECT_EQ(tasks_run.size(), 1u);
  EXPECT_TRUE(notices().empty());

  // Disconnected in the panel: the next heartbeat and poll both say so.
  account.set_revoked(true);
  remote()->wake.notify();
  ASSERT_TRUE(loop.run_pass());
  EXPECT_EQ(notices(), (std::vector<std::string>{DISCONNECTED, DISCONNECTED}));
  EXPECT_EQ(tasks_run.size(), 1u);
}

struct TargetCase {
  const char* name;
  const char* device_id;
  const char* want;
};

class PollTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(PollTarget, CarriesTheDeviceIdAsOneQueryValue) {
  EXPECT_EQ(poll_target(GetParam().device_id), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PollTarget,
    ::testing::Values(
        TargetCase{
            "Uuid", "0f8b3c1e-2d4a-4b6c-8e9f-0a1b2c3d4e5f",
            "/assistant/ext-poll?device_id=0f8b3c1e-2d4a-4b6c-8e9f-0a1b2c3d4e5f&kinds=files"},
        TargetCase{"AnotherMember", "a&kinds=all",
                   "/assistant/ext-poll?device_id=a%26kinds%3Dall&kinds=files"},
        TargetCase{"SpaceHashPlus", "a b#c+d",
                   "/assistant/ext-poll?device_id=a%20b%23c%2Bd&kinds=files"},
        TargetCase{"NotAscii", "pc-\xC3\xA9",
                   "/assistant/ext-poll?device_id=pc-%C3%A9&kinds=files"},
        TargetCase{"Empty", "", "/assistant/ext-poll?device_id=&kinds=files"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceLoopTest, ThePollSendsTheStoredIdEncoded) {
  remote()->device_id = "pc&kinds=all";
  authorize_folder("work");
  script_quiet_service();
  hold(TOKEN);
  ASSERT_TRUE(timed_out_pass());
  auto polls = service->requests_to("/assistant/ext-poll");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].target, "/assistant/ext-poll?device_id=pc%26kinds%3Dall&kinds=files");
  EXPECT_EQ(last_presence_body()["device_id"], "pc&kinds=all");
}

class DeviceLoopTask : public DeviceLoopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeviceLoopTask, EndsWhenTheClockShutsDown) {
  script_quiet_service();
  if (GetParam()) hold(TOKEN);
  std::promise<void> ended;
  std::future<void> loop_ended = ended.get_future();
  std::thread running([&] {
    device_loop(app());
    ended.set_value();
  });
  until_waiting();
  t.clock().advance(seconds(12));
  until_waiting();
  // Passes went on for 12 s, and the loop still runs.
  EXPECT_EQ(loop_ended.wait_for(seconds(0)), std::future_status::timeout);
  t.clock().shut_down();
  if (loop_ended.wait_for(seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the loop still runs 10 s after the clock shut down";
    // Its thread uses the fixture, which cannot be taken down under it.
    std::fflush(nullptr);
    std::_Exit(1);
  }
  running.join();
}

INSTANTIATE_TEST_SUITE_P(Session, DeviceLoopTask, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SignedIn" : "SignedOut");
});

// A service that keeps connections open as long as the test lasts.
class DeviceLoopConnection : public DeviceTest {
 protected:
  DeviceLoopConnection() : DeviceTest({std::chrono::minutes(10), 100000}) {}
};

TEST_F(DeviceLoopConnection, SignedInSendsEveryRequestOnOneConnection) {
  authorize_folder("work");
  script_quiet_service();
  hold(TOKEN);
  // Ten minutes: a poll after every 4 s wait, the heartbeat and the language every 30 s, the
  // profile every 60 s.
  for (int pass = 0; pass < 150; ++pass) ASSERT_TRUE(timed_out_pass());

  const auto sent = service->requests();
  EXPECT_GE(sent.size(), 190u);
  std::set<std::uint64_t> connections;
  for (const auto& r : sent) connections.insert(r.connection);
  // A second, resumed connection may follow the first when the service's session tickets
  // arrive after the first reply was read: curl does not use a connection with data waiting.
  EXPECT_LE(connections.size(), 2u);
  const auto counts = service->connection_counts();
  EXPECT_LE(counts.connections, 2u);
  EXPECT_EQ(counts.full_handshakes, 1u);
  EXPECT_EQ(counts.later_handshakes, 0u);
}

}  // namespace
}  // namespace mirval::remote
