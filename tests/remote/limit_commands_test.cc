/*
 * Tests the commands behind the device-limit window: building the context the page shows,
 * disconnecting a device, TV, app or Alexa link, retrying presence, and opening the billing page.
 * LimitTest extends DeviceTest, whose fake service records each request. Each test sets replies
 * with service->on, calls a command through app(), then checks the answer and the requests that
 * went out. build_limit_context is checked on its own as a table, because it merges a kept
 * heartbeat reply with fresh device and profile replies. The id helpers id_text and
 * is_valid_device_id are also checked alone.
 */
#include "remote/limit_commands.h"

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "remote/device_limit.h"
#include "remote/presence.h"
#include "remote/remote_commands.h"
#include "test_service/device_account.h"

namespace mirval::remote {
namespace {

using namespace testing;
using test_service::DeviceAccount;

// Held by every signed-in test; the disconnect table checks that each request carries it as a
// Bearer header.
const std::string TOKEN = jwt(R"({"sub":"u1"})");
// Matches the device id SetUp gives the remote, so this PC is the entry that context drops from
// device lists.
const std::string THIS_PC = "this-pc";

// A command's answer, or the text of its error.
json settled(Result<json> answer) {
  // Folding an error into a json string lets one EXPECT_EQ compare success and failure alike: an
  // error becomes "error: " plus its message, which never equals true, false or null.
  return answer ? *answer : json("error: " + answer.error().message);
}

class LimitTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Without this id, the context could not tell this PC apart from the account's other devices,
    // and the end-to-end test would see it listed.
    remote()->device_id = THIS_PC;
  }
  json context() {
    // The command is expected to succeed; on failure an empty json is returned, so later checks
    // fail on their values instead of dereferencing an error.
    auto answer = limit_context(app());
    EXPECT_TRUE(answer);
    return answer ? *answer : json();
  }
  // Only DELETE targets are kept, in the order they were sent, so the disconnect tables can
  // compare the exact path sequence.
  std::vector<std::string> deletes() {
    std::vector<std::string> out;
    for (const auto& r : service->requests()) {
      if (r.method == "DELETE") out.push_back(r.target);
    }
    return out;
  }
};

// Both services answer 503 and nothing is kept, so every member takes its default. The dump is
// compared as text, so key order and value types both matter. The device list is asked for with
// all=1, and the profile exactly once.
TEST_F(LimitTest, ContextWithNothingKeptAndNoReplyIsTheDefaultByteForByte) {
  hold(TOKEN);
  service->on("GET", "/api/devices", reply(503, "{}"));
  service->on("GET", "/auth/me", reply(503, "{}"));
  EXPECT_EQ(dump_json(context()),
            R"({"alexa":null,"apps":[],"devices":[],"fmt_date":"auto","free":false,"lang":"en",)"
            R"("limit":0,"ok":false,"region":"en-US","tvs":[],"used":0})");
  EXPECT_EQ(service->requests_to("/api/devices")[0].target, "/api/devices?all=1");
  EXPECT_EQ(service->requests_to("/auth/me").size(), 1u);
}

// Without hold(TOKEN), ok is false and no request reaches the service.
TEST_F(LimitTest, ContextSignedOutAsksNothing) {
  EXPECT_EQ(context()["ok"], false);
  EXPECT_TRUE(service->requests().empty());
}

// The kept reply's limit, used and free override the fresh 6 and 2. Reading the context must not
// replace or clear the kept reply.
TEST_F(LimitTest, ContextLeavesTheKeptReplyInPlace) {
  hold(TOKEN);
  const json kept = {{"device_limit", true}, {"limit", 5}, {"used", 5}, {"free", true}};
  app().context().last_limit_reply.set(kept);
  service->on("GET", "/api/devices", reply(200, R"({"limit":6,"used":2,"devices":[]})"));
  json answer = context();
  EXPECT_EQ(answer["limit"], 5);
  EXPECT_EQ(answer["used"], 5);
  EXPECT_EQ(answer["free"], true);
  EXPECT_EQ(app().context().last_limit_reply.get(), kept);
}

TEST_F(LimitTest, ContextTellsTheUiLanguageAndRegion) {
  hold(TOKEN);
  // lang comes from the language preference, region from the platform locale, which is written
  // under its mutex.
  app().context().language_preference.set("br");
  {
    auto& locale = t.platform().headless_locale();
    std::lock_guard lock(locale.mutex);
    locale.region = "pt-BR";
  }
  json answer = context();
  EXPECT_EQ(answer["lang"], "br");
  EXPECT_EQ(answer["region"], "pt-BR");
}

// DeviceAccount plays the service. The heartbeat from post_presence is over the limit and
// handle_device_limit keeps it, so limit, used and free come from that reply while the lists and
// date style come from the account.
TEST_F(LimitTest, ContextOfAnAccountPlayedByTheService) {
  hold(TOKEN);
  DeviceAccount account(*service, TOKEN);
  account.set_limit(3, true);
  account.add_device({{"device_id", "pc-1"}, {"name", "Office"}, {"browser", "Chrome"}});
  account.add_app({{"kind", "android"}, {"id", "a1"}, {"ids", {"a1", "a2"}}});
  account.add_tv({{"id", "tv-1"}, {"name", "Lounge"}});
  account.set_profile({{"formats", {{"prefs", {{"date", "dmy"}}}}}});
  // This PC is over the limit: the heartbeat's reply is kept.
  auto reply = post_presence(app());
  ASSERT_TRUE(reply);
  ASSERT_TRUE(handle_device_limit(app(), *reply));

  EXPECT_EQ(context(),
            (json{{"alexa", nullptr},
                  {"apps", {{{"kind", "android"}, {"id", "a1"}, {"ids", {"a1", "a2"}}}}},
                  {"devices", {{{"device_id", "pc-1"}, {"name", "Office"}, {"browser", "Chrome"}}}},
                  {"fmt_date", "dmy"},
                  {"free", true},
                  {"lang", "en"},
                  {"limit", 3},
                  {"ok", true},
                  {"region", "en-US"},
                  {"tvs", {{{"id", "tv-1"}, {"name", "Lounge"}}}},
                  {"used", 3}}));
}

// build_limit_context, one member at a time.
struct ContextCase {
  const char* name;
  // kept is the kept heartbeat reply; devices and profile are the fresh replies, empty when none
  // came. member names the key that is checked and want its expected value.
  json kept;
  std::optional<json> devices;
  std::optional<json> profile;
  const char* member;
  json want;
};

class LimitContextMember : public ::testing::TestWithParam<ContextCase> {};

TEST_P(LimitContextMember, FollowsTheKeptAndFreshReplies) {
  const ContextCase& c = GetParam();
  // This PC's id, the language and the region are fixed, so only the three replies vary between
  // cases.
  json answer = build_limit_context(c.kept, c.devices, c.profile, "this-pc", "en", "en-US");
  EXPECT_EQ(answer[c.member], c.want) << dump_json(answer);
}

// An object with no members: every value falls back to the fresh reply or to the default.
const json NONE = json::object();
const json THIS = {{"device_id", "this-pc"}, {"name", "Me"}};
const json OTHER = {{"device_id", "pc-2"}, {"name", "Other"}};

// A kept value wins even when it is null or text, with no type check. free is read only from the
// kept reply. ok is true with any device reply, even null. This PC is dropped each time it
// appears. A numeric id never matches this PC. A devices value that is not an array passes through
// as sent. fmt_date is read only from a string at formats.prefs.date.
INSTANTIATE_TEST_SUITE_P(
    Table, LimitContextMember,
    ::testing::Values(
        ContextCase{"KeptLimitWins", {{"limit", 5}}, json{{"limit", 6}}, {}, "limit", 5},
        ContextCase{
            "KeptNullLimitWins", {{"limit", nullptr}}, json{{"limit", 6}}, {}, "limit", nullptr},
        ContextCase{"KeptTextLimitWins", {{"limit", "5"}}, json{{"limit", 6}}, {}, "limit", "5"},
        ContextCase{"FreshLimitWhenNoneKept", NONE, json{{"limit", 6}}, {}, "limit", 6},
        ContextCase{"NoLimitAnywhere", NONE, json{{"devices", json::array()}}, {}, "limit", 0},
        ContextCase{"KeptUsedWins", {{"used", 2}}, json{{"used", 9}}, {}, "used", 2},
        ContextCase{"FreshUsed", NONE, json{{"used", 9}}, {}, "used", 9},
        ContextCase{"FreeAsKept", {{"free", "yes"}}, json{{"free", true}}, {}, "free", "yes"},
        ContextCase{"FreeOnlyFromTheKeptReply", NONE, json{{"free", true}}, {}, "free", false},
        ContextCase{"OkWithAnyReply", NONE, json(nullptr), {}, "ok", true},
        ContextCase{"ThisPcLeftOutTwice",
                    NONE,
                    json{{"devices", {THIS, OTHER, THIS}}},
                    {},
                    "devices",
                    json::array({OTHER})},
        ContextCase{"ANumericIdIsNotThisPc",
                    NONE,
                    json{{"devices", {{{"device_id", 7}}, {{"name", "no id"}}, "text"}}},
                    {},
                    "devices",
                    json{{{"device_id", 7}}, {{"name", "no id"}}, "text"}},
        ContextCase{"DevicesNotAnArray",
                    NONE,
                    json{{"devices", {{"device_id", "this-pc"}}}},
                    {},
                    "devices",
                    json{{"device_id", "this-pc"}}},
        ContextCase{"AppsAsSent", NONE, json{{"apps", "odd"}}, {}, "apps", "odd"},
        ContextCase{"AlexaAsSent",
                    NONE,
                    json{{"alexa", {{"last_used", "2026-03-05"}}}},
                    {},
                    "alexa",
                    json{{"last_used", "2026-03-05"}}},
        ContextCase{"DevicesReplyNotAnObject", NONE, json::array({1}), {}, "tvs", json::array()},
        ContextCase{"DateStyle",
                    NONE,
                    {},
                    json{{"formats", {{"prefs", {{"date", "ymd"}}}}}},
                    "fmt_date",
                    "ymd"},
        ContextCase{"DateStyleNotAString",
                    NONE,
                    {},
                    json{{"formats", {{"prefs", {{"date", 1}}}}}},
                    "fmt_date",
                    "auto"},
        ContextCase{"DateStyleElsewhere", NONE, {}, json{{"date", "ymd"}}, "fmt_date", "auto"}),
    [](const auto& info) { return std::string(info.param.name); });

// limit_disconnect against the service: every listed route answers 204.
struct DisconnectCase {
  // kind is passed as the command's kind string and id as raw json. sent lists the DELETE paths
  // expected, in order, and want is the command's answer.
  const char* name;
  const char* kind;
  json id;
  std::vector<std::string> sent;
  bool want;
};

class LimitDisconnect : public LimitTest, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(LimitDisconnect, DeletesEachUsableId) {
  const DisconnectCase& c = GetParam();
  hold(TOKEN);
  // Each usable id's route answers 204, and "gone" answers 404, which the AppIdAnswered404 case
  // expects to count as done.
  for (const char* path :
       {"/api/devices/pc-1", "/api/devices/42", "/api/devices/4.5", "/tv/devices/tv_1",
        "/api/devices/apps/a1", "/api/devices/apps/a2", "/alexa/links"})
    service->on("DELETE", path, reply(204, "", ""));
  service->on("DELETE", "/api/devices/apps/gone", reply(404, "{}"));

  EXPECT_EQ(settled(limit_disconnect(app(), c.kind, c.id)), json(c.want));
  EXPECT_EQ(deletes(), c.sent);
  // Every request that did go out must carry the held token.
  for (const auto& r : service->requests()) EXPECT_EQ(r.header("Authorization"), "Bearer " + TOKEN);
}

using Paths = std::vector<std::string>;
// One character past the 128 that DeviceIdCheck still accepts.
const std::string LONG_ID(129, 'a');

// Numbers become path text, e.g. 42 and 4.5. An app id array sends each usable entry in order and
// skips null, objects and "a/b". An empty or all-unusable array gives false with nothing sent.
// alexa ignores the id, even "../x". Kinds are case-sensitive. A bad id or kind is refused before
// any request.
INSTANTIATE_TEST_SUITE_P(
    Table, LimitDisconnect,
    ::testing::Values(
        DisconnectCase{"Device", "device", "pc-1", Paths{"/api/devices/pc-1"}, true},
        DisconnectCase{"DeviceByNumber", "device", 42, Paths{"/api/devices/42"}, true},
        DisconnectCase{"DeviceByFraction", "device", 4.5, Paths{"/api/devices/4.5"}, true},
        DisconnectCase{"Tv", "tv", "tv_1", Paths{"/tv/devices/tv_1"}, true},
        DisconnectCase{"App", "app", "a1", Paths{"/api/devices/apps/a1"}, true},
        DisconnectCase{"AppIds", "app", json{"a1", nullptr, "a/b", "a2", json::object()},
                       Paths{"/api/devices/apps/a1", "/api/devices/apps/a2"}, true},
        DisconnectCase{"AppIdAnswered404", "app", json{"a1", "gone"},
                       Paths{"/api/devices/apps/a1", "/api/devices/apps/gone"}, true},
        DisconnectCase{"AppNoIds", "app", json::array(), Paths{}, false},
        DisconnectCase{"Alexa", "alexa", nullptr, Paths{"/alexa/links"}, true},
        DisconnectCase{"AlexaIgnoresTheId", "alexa", "../x", Paths{"/alexa/links"}, true},
        DisconnectCase{"Slash", "device", "a/b", Paths{}, false},
        DisconnectCase{"Space", "device", "a b", Paths{}, false},
        DisconnectCase{"Percent", "device", "a%2Fb", Paths{}, false},
        DisconnectCase{"Empty", "device", "", Paths{}, false},
        DisconnectCase{"TooLong", "device", LONG_ID, Paths{}, false},
        DisconnectCase{"Dot", "device", ".", Paths{}, false},
        DisconnectCase{"DotDot", "tv", "..", Paths{}, false},
        DisconnectCase{"DotsInAnArray", "app", json{"...", ".."}, Paths{}, false},
        DisconnectCase{"Null", "device", nullptr, Paths{}, false},
        DisconnectCase{"Boolean", "device", true, Paths{}, false},
        DisconnectCase{"ArrayForADevice", "device", json{"pc-1"}, Paths{}, false},
        DisconnectCase{"CapitalKind", "Device", "pc-1", Paths{}, false},
        DisconnectCase{"UnknownKind", "phone", "pc-1", Paths{}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A 500 on a1 does not stop the DELETE for a2, and the answer is false.
TEST_F(LimitTest, DisconnectTriesEveryPathAndFailsOnAnyOtherStatus) {
  hold(TOKEN);
  service->on("DELETE", "/api/devices/apps/a1", reply(500, "{}"));
  service->on("DELETE", "/api/devices/apps/a2", reply(200, "{}"));
  EXPECT_EQ(settled(limit_disconnect(app(), "app", json{"a1", "a2"})), json(false));
  EXPECT_EQ(deletes(), (Paths{"/api/devices/apps/a1", "/api/devices/apps/a2"}));
}

// A 401 here keeps the token and raises no notice, unlike a signed-out flow.
TEST_F(LimitTest, DisconnectAnswered401NeitherSignsOutNorTellsTheUser) {
  hold(TOKEN);
  service->on("DELETE", "/api/devices/pc-1", reply(401, "{}"));
  EXPECT_EQ(settled(limit_disconnect(app(), "device", "pc-1")), json(false));
  EXPECT_EQ(current_token(app()), TOKEN);
  EXPECT_TRUE(notices().empty());
}

// With no token held, the answer is false and nothing reaches the service.
TEST_F(LimitTest, DisconnectWithoutATokenSendsNothing) {
  service->on("DELETE", "/api/devices/pc-1", reply(204, "", ""));
  EXPECT_EQ(settled(limit_disconnect(app(), "device", "pc-1")), json(false));
  EXPECT_TRUE(service->requests().empty());
}

// Strings pass as they are and integers become decimal text, up to the largest unsigned 64-bit
// value. Null, arrays and booleans give no text.
TEST(DeviceIdText, StringsAndNumbersOnly) {
  EXPECT_EQ(id_text("abc"), "abc");
  EXPECT_EQ(id_text(42), "42");
  EXPECT_EQ(id_text(-3), "-3");
  EXPECT_EQ(id_text(18446744073709551615u), "18446744073709551615");
  EXPECT_EQ(id_text(nullptr), std::nullopt);
  EXPECT_EQ(id_text(json::array({"a"})), std::nullopt);
  EXPECT_EQ(id_text(false), std::nullopt);
}

// Letters, digits, '-', '_' and '.' are allowed, up to 128 characters, but an id made only of dots
// is refused. So are empty ids, anything longer, separators, '?', '#', '%', non-ASCII bytes and an
// embedded NUL.
TEST(DeviceIdCheck, AllowsOnlyPlainSegments) {
  for (const auto& id :
       std::vector<std::string>{"a", "A-z_0.9", "..a", "a..", ".a.", std::string(128, 'x')})
    EXPECT_TRUE(is_valid_device_id(id)) << id;
  for (const auto& id :
       std::vector<std::string>{"", ".", "..", "....", std::string(129, 'x'), "a/b", "a\\b", "a?b",
                                "a#b", "a%20", "\xC3\xA9", std::string("a\0b", 3)})
    EXPECT_FALSE(is_valid_device_id(id)) << id;
}

// reply is the presence answer, want the retry's result, and window_stays whether both the limit
// window and the kept reply remain.
struct RetryCase {
  const char* name;
  Reply reply;
  bool want;
  bool window_stays;
};

class LimitRetry : public LimitTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(LimitRetry, LetsThePcInOnlyWhenThePresenceSaysSo) {
  const RetryCase& c = GetParam();
  hold(TOKEN);
  const json kept = {{"device_limit", true}, {"limit", 1}};
  app().context().last_limit_reply.set(kept);
  // The window is opened with a kept reply in place, as the heartbeat would leave it; the recorder
  // is then cleared of the calls made by opening it.
  open_limit_window(app());
  service->on("POST", "/assistant/ext-presence", c.reply);
  recorder().clear();

  EXPECT_EQ(settled(limit_retry(app())), json(c.want));
  // Runs pending platform work before the window's existence is checked.
  t.pump();
  EXPECT_EQ(t.platform().windows->exists("limit"), c.window_stays);
  // The window and the kept reply go together: both are cleared when this PC is let in, and both
  // stay otherwise.
  EXPECT_EQ(app().context().last_limit_reply.get().has_value(), c.window_stays);
  EXPECT_TRUE(notices().empty());
}

// Only a 200 without device_limit or revoked lets this PC in. A 503 is simply not let in, with no
// notice.
INSTANTIATE_TEST_SUITE_P(
    Table, LimitRetry,
    ::testing::Values(RetryCase{"LetIn", reply(200, R"({"ok":true})"), true, false},
                      RetryCase{"StillFull", reply(200, R"({"device_limit":true,"limit":1})"),
                                false, true},
                      RetryCase{"Revoked", reply(200, R"({"revoked":true})"), false, true},
                      RetryCase{"NoConnection", reply(503, "{}"), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// End to end: the account's limit is 3 and it is not free. Disconnecting Alexa frees a slot, so
// the second retry lets this PC in, closes the window and clears the kept reply.
TEST_F(LimitTest, DisconnectingOneThenRetryingLetsThisPcIn) {
  hold(TOKEN);
  DeviceAccount account(*service, TOKEN);
  account.set_limit(3, false);
  account.add_device({{"device_id", "pc-1"}, {"name", "Office"}});
  account.add_tv({{"id", "tv-1"}, {"name", "Lounge"}});
  account.set_alexa({{"last_used", "2026-03-05T14:07:00Z"}});

  // One loop pass sends the heartbeat, and pumping lets the limit window open before it is
  // checked.
  remote()->wake.notify();
  ASSERT_TRUE(loop.run_pass());
  t.pump();
  ASSERT_TRUE(t.platform().windows->exists("limit"));
  EXPECT_EQ(context()["used"], 3);

  // Still full: the window stays with its page.
  EXPECT_EQ(settled(limit_retry(app())), json(false));
  t.pump();
  EXPECT_TRUE(t.platform().windows->exists("limit"));

  EXPECT_EQ(settled(limit_disconnect(app(), "alexa", nullptr)), json(true));
  // After the link is deleted, the account reports no Alexa, so the context shows null.
  EXPECT_EQ(context()["alexa"], nullptr);
  EXPECT_EQ(settled(limit_retry(app())), json(true));
  t.pump();
  EXPECT_FALSE(t.platform().windows->exists("limit"));
  EXPECT_FALSE(app().context().last_limit_reply.get());
  // This PC is listed now, but never to itself.
  EXPECT_EQ(account.device_list()["devices"].size(), 2u);
  EXPECT_EQ(context()["devices"], (json{{{"device_id", "pc-1"}, {"name", "Office"}}}));

  EXPECT_EQ(settled(limit_disconnect(app(), "tv", "tv-1")), json(true));
  // Gone already: the service's 404 counts as done.
  EXPECT_EQ(settled(limit_disconnect(app(), "tv", "tv-1")), json(true));
  EXPECT_EQ(context()["tvs"], json::array());
}

// Upgrade answers null even when the opener fails. Both attempts are recorded with the service
// origin plus /panel/<lang>/billing, here in "br".
TEST_F(LimitTest, UpgradeOpensTheBillingPageInTheUiLanguage) {
  app().context().language_preference.set("br");
  EXPECT_EQ(settled(limit_upgrade(app())), json(nullptr));
  recorder().fail("opener.open_url", "no browser");
  EXPECT_EQ(settled(limit_upgrade(app())), json(nullptr));
  const std::string want = "opener.open_url " + service->origin() + "/panel/br/billing";
  EXPECT_EQ(recorder().calls_starting("opener"), (std::vector<std::string>{want, want}));
}

}  // namespace
}  // namespace mirval::remote
