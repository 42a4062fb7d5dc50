/*
 * Tests the presence post and its helpers against the scripted service from DeviceTest. A case
 * signs in with hold and scripts the presence path with service->on. It then calls post_presence,
 * presence_body, presence_name, reply_says or the revoked-notice functions and checks the recorded
 * requests, returned JSON, held token or shown notices. env() gives each case the headless
 * environment, where COMPUTERNAME is set or unset before the name is read.
 */
#include "remote/presence.h"

#include <gtest/gtest.h>

#include "device_fixture.h"

namespace mirval::remote {
namespace {

using namespace testing;

// A JWT whose sub is u1; hold(TOKEN) signs a case in, and the Authorization check expects it after
// "Bearer ".
const std::string TOKEN = jwt(R"({"sub":"u1"})");

class PresenceTest : public DeviceTest {
 protected:
  platform::headless::HeadlessEnvironment& env() { return t.platform().headless_environment(); }
};

// The folders are authorized as b-first then a-second, so the expected root keeps that order
// rather than a sorted one. The quotes in the computer name check that the name is JSON-escaped.
TEST_F(PresenceTest, SendsTheBodyByteForByteWithTheAuthorizedFolders) {
  remote()->device_id = "0f8b3c1e-2d4a-4b6c-8e9f-0a1b2c3d4e5f";
  env().set("COMPUTERNAME", "Desk \"7\"");
  const std::string first = authorize_folder("b-first");
  const std::string second = authorize_folder("a-second");
  service->on("POST", "/assistant/ext-presence", reply(200, R"({"ok":true})"));
  hold(TOKEN);

  // On success post_presence returns the parsed reply body.
  EXPECT_EQ(post_presence(app()), (json{{"ok", true}}));

  // Exactly one request must reach the presence path; a retry or a duplicate post fails the size
  // check.
  auto sent = service->requests_to("/assistant/ext-presence");
  ASSERT_EQ(sent.size(), 1u);
  // Keys in ascending byte order, compact, the folders in list order.
  EXPECT_EQ(sent[0].body, R"({"browser":"MIRVAL Windows","caps":["files"],)"
                          R"("device_id":"0f8b3c1e-2d4a-4b6c-8e9f-0a1b2c3d4e5f",)"
                          R"("name":"Desk \"7\"","root":[")" +
                              first + R"(",")" + second + R"("],"ua":"MirvalDesktop/)" +
                              app().config().identity.version + R"("})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + TOKEN);
}

// With no folder authorized, root is still sent as an empty array; a missing key would read as
// null and fail the comparison.
TEST_F(PresenceTest, NoFolderSendsAnEmptyRoot) {
  EXPECT_EQ(presence_body(app())["root"], json::array());
}

// One reply-table row: the scripted reply, whether post_presence yields a value, and whether the
// held token is dropped afterwards.
struct ReplyCase {
  const char* name;
  Reply reply;
  bool answered;
  bool signs_out;
};

class PresenceReply : public PresenceTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PresenceReply, NoneCoversEveryFailure) {
  const ReplyCase& c = GetParam();
  service->on("POST", "/assistant/ext-presence", c.reply);
  hold(TOKEN);
  EXPECT_EQ(post_presence(app()).has_value(), c.answered);
  EXPECT_EQ(current_token(app()).has_value(), !c.signs_out);
}

// Any 2xx with a JSON body counts as answered. A non-JSON 200 or a 500 gives no value but keeps
// the session, and among these rows only the 401 signs out.
INSTANTIATE_TEST_SUITE_P(
    Table, PresenceReply,
    ::testing::Values(ReplyCase{"Ok", reply(200, "{}"), true, false},
                      ReplyCase{"Created", reply(201, R"({"device_limit":true})"), true, false},
                      ReplyCase{"NotJson", reply(200, "fine"), false, false},
                      ReplyCase{"ServerError", reply(500, "{}"), false, false},
                      ReplyCase{"Unauthorized", reply(401, "{}"), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a held token nothing reaches the service at all, not even a request without
// Authorization.
TEST_F(PresenceTest, SignedOutSendsNothing) {
  service->on("POST", "/assistant/ext-presence", reply(200, "{}"));
  EXPECT_FALSE(post_presence(app()));
  EXPECT_TRUE(service->requests().empty());
}

struct NameCase {
  const char* name;
  std::optional<std::string> computer_name;
  std::string want;  // "<host>" for the host name
};

class PresenceName : public PresenceTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PresenceName, ComesFromComputerNameOrTheHost) {
  const NameCase& c = GetParam();
  env().set("COMPUTERNAME", c.computer_name);
  // A zeroed buffer with one byte held back keeps the name terminated even if gethostname
  // truncates it.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string want = c.want == "<host>" ? std::string(host) : c.want;
  EXPECT_EQ(presence_name(env()), want);
}

// Valid UTF-8 (empty included) is used unchanged, a value that is not UTF-8 gives "Windows PC",
// and only an unset variable falls back to the host name.
INSTANTIATE_TEST_SUITE_P(
    Table, PresenceName,
    ::testing::Values(NameCase{"Set", "OFFICE-PC", "OFFICE-PC"},
                      NameCase{"NotAscii", "Escrit\xC3\xB3rio", "Escrit\xC3\xB3rio"},
                      NameCase{"EmptyIsSentAsIs", "", ""},
                      NameCase{"NotUtf8", "PC\xFF", "Windows PC"},
                      NameCase{"UnsetGivesTheHostName", std::nullopt, "<host>"}),
    [](const auto& info) { return std::string(info.param.name); });

// reply_says counts only the JSON boolean true under the key. A string, number, null, false, a
// missing key or a reply that is not an object all count as no.
TEST(PresenceReplyMembers, OnlyTheBooleanTrueCounts) {
  EXPECT_TRUE(reply_says(json{{"revoked", true}}, "revoked"));
  for (const json& reply :
       {json{{"revoked", "true"}}, json{{"revoked", 1}}, json{{"revoked", nullptr}},
        json{{"revoked", false}}, json::object(), json::array({true}), json(true), json(nullptr)}) {
    // Names the failing reply in the test output, since the loop runs one assertion for many
    // inputs.
    SCOPED_TRACE(dump_json(reply));
    EXPECT_FALSE(reply_says(reply, "revoked"));
  }
}

// Both Portuguese codes and the Spanish code get their own text; any other locale, a one-letter or
// empty code included, gets the English one.
TEST(RevokedNotice, SpeaksTheLocalesLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"pt-br", "Este PC foi desligado no painel da MIRVAL."},
      {"pt-pt", "Este PC foi desligado no painel da MIRVAL."},
      {"es-mx", "Este PC se desconectó en el panel de MIRVAL."},
      {"en-us", "This PC was disconnected in the MIRVAL panel."},
      {"fr", "This PC was disconnected in the MIRVAL panel."},
      {"p", "This PC was disconnected in the MIRVAL panel."},
      {"", "This PC was disconnected in the MIRVAL panel."},
  };
  for (const auto& [locale, want] : cases) {
    SCOPED_TRACE(locale);
    EXPECT_EQ(revoked_notice_for_locale(locale), want);
  }
}

// "es" selects the Spanish text. The second call runs with notices.show set to fail, and both
// attempts are still recorded, so a failing notification server neither suppresses the call nor
// stops the test.
TEST_F(PresenceTest, TheRevokedNoticeFollowsTheAccountLanguage) {
  app().context().language_preference.set("es");
  notify_device_revoked(app());
  recorder().fail("notices.show", "no notification server");
  notify_device_revoked(app());
  EXPECT_EQ(notices(), (std::vector<std::string>{
                           "notices.show MIRVAL|Este PC se desconectó en el panel de MIRVAL.",
                           "notices.show MIRVAL|Este PC se desconectó en el panel de MIRVAL."}));
}

}  // namespace
}  // namespace mirval::remote
