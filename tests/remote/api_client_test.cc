#include "remote/api_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "common/file_io.h"
#include "common/text.h"
#include "config/embedded_config.h"
#include "remote/remote_commands.h"
#include "remote/session_token.h"
#include "remote_fixture.h"

namespace mirval::remote {
namespace {

using namespace testing;

const std::string TOKEN = jwt(R"({"sub":"user-1"})");
const json NONE_MARK = "<none>";

// none as a printable value, so a table can hold both none and JSON null.
json shown(const std::optional<json>& value) { return value ? *value : NONE_MARK; }

std::string notice(std::string_view text) { return "notices.show MIRVAL|" + std::string(text); }

Reply with_head_delay(Reply r) {
  r.head_delay = FOREVER;
  return r;
}
Reply with_body_delay(Reply r) {
  r.body_delay = FOREVER;
  return r;
}
Reply with_drop(Reply r, Drop drop) {
  r.drop = drop;
  return r;
}
// A JSON object whose one string member holds `size` bytes of padding; `chunked`, it announces
// no length, so only reading tells its size.
Reply padded_json(std::uint64_t size, bool chunked = false) {
  Reply r{200, R"({"pad":")"};
  r.streamed = Reply::Streamed{size, 'x', R"("})", chunked};
  return r;
}

// One reply of the service, and what each request operation makes of it.
struct ReplyCase {
  const char* name;
  Reply reply;
  json from_request;   // api_request: a value, JSON null, or NONE_MARK
  json from_get_post;  // api_get_json and api_post_json
  bool signs_out;      // only the two authenticated operations ever sign out
  bool times_out = false;
};

// The service keeps its connections well past the gaps between the operations: with its short
// default, a loaded machine can reuse one just as the service closes it, and a POST is not sent
// again, which this table is not about.
class ApiReply : public RemoteTest, public ::testing::WithParamInterface<ReplyCase> {
 protected:
  ApiReply() : RemoteTest(test_service::KeepAlive{std::chrono::seconds(60), 1000}) {}
};

TEST_P(ApiReply, RequestAndTheAuthenticatedOperationsReadItTheirWay) {
  const ReplyCase& c = GetParam();
  service->on("GET", "/api/x", c.reply);
  service->on("POST", "/api/x", c.reply);
  if (c.times_out) set_client_timeout(SHORT_TIMEOUT);

  struct Operation {
    const char* name;
    std::function<std::optional<json>()> call;
    bool authenticated;
  };
  const std::vector<Operation> operations = {
      {"api_request", [&] { return api_request(app(), "GET", "/api/x"); }, false},
      {"api_get_json", [&] { return api_get_json(app(), "/api/x"); }, true},
      {"api_post_json",
       [&] {
         return api_post_json(app(), "/api/x", json{{"k", 1}});
       },
       true},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    hold(TOKEN);
    recorder().clear();
    service->clear_requests();

    EXPECT_EQ(shown(op.call()), op.authenticated ? c.from_get_post : c.from_request);

    // A request that timed out may not have reached the service at all on a starved machine
    // (the time-out covers the handshake too); none is ever sent twice.
    if (c.times_out)
      EXPECT_LE(service->requests().size(), 1u);
    else
      EXPECT_EQ(service->requests().size(), 1u);
    const bool signed_out = op.authenticated && c.signs_out;
    EXPECT_EQ(current_token(app()).has_value(), !signed_out);
    EXPECT_EQ(path_exists(token_path(app())), !signed_out);
    if (signed_out) {
      EXPECT_EQ(notices(),
                std::vector<std::string>{notice("Open MIRVAL and sign in to continue.")});
    } else {
      EXPECT_TRUE(notices().empty());
    }
  }
}

const json VALUE = {{"ok", true}};

INSTANTIATE_TEST_SUITE_P(
    Table, ApiReply,
    ::testing::Values(
        ReplyCase{"JsonObject", Reply{200, R"({"ok":true})"}, VALUE, VALUE, false},
        ReplyCase{"OtherSuccess", Reply{201, R"({"ok":true})"}, VALUE, VALUE, false},
        ReplyCase{"JsonNullBody", Reply{200, "null"}, nullptr, nullptr, false},
        ReplyCase{"EmptyNoContent", Reply{204, "", ""}, nullptr, NONE_MARK, false},
        ReplyCase{"EmptySuccess", Reply{200, "", ""}, nullptr, NONE_MARK, false},
        ReplyCase{"NotJson", Reply{200, "hello", "text/plain"}, nullptr, NONE_MARK, false},
        // Invalid UTF-8 inside a JSON string: read with U+FFFD by api_request, refused by the
        // strict JSON reading of the other two.
        ReplyCase{"InvalidUtf8InString", Reply{200, "{\"t\":\"a\xff\"}"},
                  json{{"t", "a\xEF\xBF\xBD"}}, NONE_MARK, false},
        ReplyCase{"NestedTooDeeply",
                  Reply{200, std::string(1'000'000, '[') + std::string(1'000'000, ']')}, nullptr,
                  NONE_MARK, false},
        ReplyCase{"InvalidUtf8NotJson", Reply{200, "\xc3\x28\xff", "text/plain"}, nullptr,
                  NONE_MARK, false},
        ReplyCase{"Unauthorized", Reply{401, R"({"error":"expired"})"}, NONE_MARK, NONE_MARK, true},
        ReplyCase{"Forbidden", Reply{403, R"({"ok":true})"}, NONE_MARK, NONE_MARK, false},
        ReplyCase{"ServerError", Reply{500, R"({"ok":true})"}, NONE_MARK, NONE_MARK, false},
        ReplyCase{"Redirected304", Reply{304, "", ""}, NONE_MARK, NONE_MARK, false},
        ReplyCase{"HeadSlowerThanTimeOut", with_head_delay(Reply{200, R"({"ok":true})"}), NONE_MARK,
                  NONE_MARK, false, true},
        // The head said 200; the body never came: an unreadable body.
        ReplyCase{"BodySlowerThanTimeOut", with_body_delay(Reply{200, R"({"ok":true})"}), nullptr,
                  NONE_MARK, false, true},
        ReplyCase{"DroppedMidBody",
                  with_drop(Reply{200, R"({"ok":true,"pad":"xxxx"})"}, Drop::MidBody), nullptr,
                  NONE_MARK, false},
        // Past the limit of an API reply: no reply at all, not an unreadable body.
        ReplyCase{"LargerThanTheLimit", padded_json(MAX_API_REPLY_BYTES), NONE_MARK, NONE_MARK,
                  false},
        ReplyCase{"LargerThanTheLimitUnannounced", padded_json(MAX_API_REPLY_BYTES, true),
                  NONE_MARK, NONE_MARK, false},
        ReplyCase{"DroppedBeforeReply", with_drop(Reply{200, "{}"}, Drop::BeforeReply), NONE_MARK,
                  NONE_MARK, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The process's peak resident size since start or the last reset.
std::optional<std::uint64_t> peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

// Starts the peak anew from the present size; none where the kernel does not allow it.
std::optional<std::uint64_t> reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  if (!(clear << "5" << std::flush)) return std::nullopt;
  return peak_memory();
}

TEST_F(RemoteTest, AHugeReplyEndsAtTheLimitWithoutBeingHeld) {
  service->on("GET", "/assistant/ext-poll", padded_json(std::uint64_t{1} << 30, true));
  hold(TOKEN);
  auto before = reset_peak_memory();
  if (!before) GTEST_SKIP() << "this kernel does not let the peak memory be reset";
  EXPECT_FALSE(api_get_json(app(), "/assistant/ext-poll"));
  auto after = peak_memory();
  ASSERT_TRUE(after);
  // The limit, what growing the body to it costs, and room for the sanitizers' bookkeeping
  // (freed blocks stay resident a while): an eighth of the reply, where holding it would take
  // all of it and more.
  EXPECT_LT(*after - *before, 16 * MAX_API_REPLY_BYTES);
  // The program goes on talking to the service.
  service->on("GET", "/assistant/ext-poll", Reply{200, R"({"task":null})"});
  EXPECT_EQ(api_get_json(app(), "/assistant/ext-poll"), json({{"task", nullptr}}));
}

TEST_F(RemoteTest, TheExtraCaServesTheServiceHostsOnly) {
  // The test certificate also names 127.0.0.1, which is not one of the service's hosts.
  service->on("GET", "/api/moved",
              Reply{302, "", "", {{"Location", service->origin("127.0.0.1") + "/api/there"}}});
  service->on(
      "GET", "/api/sub",
      Reply{302, "", "", {{"Location", service->origin("files.mirval.localhost") + "/api/there"}}});
  service->on("GET", "/api/there", Reply{200, R"({"ok":true})"});
  hold(TOKEN);
  EXPECT_EQ(api_get_json(app(), "/api/sub"), VALUE);
  EXPECT_FALSE(api_get_json(app(), "/api/moved"));
  EXPECT_EQ(service->requests_to("/api/there").size(), 1u);
  EXPECT_TRUE(current_token(app()));
}

struct RedirectedCase {
  const char* name;
  std::string location_host;  // empty: a path on the service's own origin
  bool signs_out;
};

class UnauthorizedAfterRedirect : public RemoteTest,
                                  public ::testing::WithParamInterface<RedirectedCase> {};

// A redirect to another host arrives there without the token, so that host's 401 says nothing
// about the session.
TEST_P(UnauthorizedAfterRedirect, SignsOutOnlyForTheServicesOwnHost) {
  const RedirectedCase& c = GetParam();
  const std::string location =
      c.location_host.empty() ? "/api/to" : service->origin(c.location_host) + "/api/to";
  service->on("GET", "/api/from", Reply{302, "", "", {{"Location", location}}});
  service->on("GET", "/api/to", Reply{401, "{}"});
  hold(TOKEN);
  EXPECT_FALSE(api_get_json(app(), "/api/from"));
  ASSERT_EQ(service->requests_to("/api/to").size(), 1u);
  EXPECT_EQ(service->requests_to("/api/to")[0].header("Authorization").has_value(), c.signs_out);
  EXPECT_EQ(current_token(app()).has_value(), !c.signs_out);
  EXPECT_EQ(stored_token().has_value(), !c.signs_out);
  EXPECT_EQ(notices().size(), c.signs_out ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnauthorizedAfterRedirect,
    ::testing::Values(RedirectedCase{"SamePath", "", true},
                      RedirectedCase{"SameHostAbsolute", "app.mirval.localhost", true},
                      RedirectedCase{"OtherSubdomain", "files.mirval.localhost", false},
                      RedirectedCase{"BareDomain", "mirval.localhost", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteTest, NothingIsSentWithoutAToken) {
  service->on("DELETE", "/api/x", Reply{200, "{}"});
  service->on("GET", "/api/x", Reply{200, "{}"});
  service->on("POST", "/api/x", Reply{200, "{}"});
  remote()->token.set(std::nullopt);
  EXPECT_FALSE(api_request(app(), "DELETE", "/api/x"));
  EXPECT_FALSE(api_request(app(), "POST", "/api/x", json{{"a", 1}}));
  EXPECT_FALSE(api_get_json(app(), "/api/x"));
  EXPECT_FALSE(api_post_json(app(), "/api/x", json::object()));
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(notices().empty());
}

TEST_F(RemoteTest, MethodTextSelectsTheMethodExactly) {
  struct Case {
    const char* text;
    const char* sent;
  };
  const Case cases[] = {{"GET", "GET"},       {"POST", "POST"}, {"PATCH", "PATCH"},
                        {"DELETE", "DELETE"}, {"patch", "GET"}, {"Delete", "GET"},
                        {"PUT", "GET"},       {"", "GET"},      {"POST ", "GET"}};
  for (const char* method : {"GET", "POST", "PATCH", "DELETE"})
    service->on(method, "/api/m", Reply{200, "{}"});
  hold(TOKEN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    service->clear_requests();
    EXPECT_EQ(api_request(app(), c.text, "/api/m"), json::object());
    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.sent);
  }
}

std::set<std::string> header_names(const test_service::RecordedRequest& r) {
  std::set<std::string> names;
  for (const auto& [name, value] : r.headers) names.insert(ascii_lower(name));
  return names;
}

TEST_F(RemoteTest, SendsTheExactHeaders) {
  service->on("GET", "/api/ui/lang", Reply{200, "{}"});
  service->on("POST", "/api/post", Reply{200, "{}"});
  service->on("PATCH", "/api/patch", Reply{200, "{}"});
  const std::string token = "tok.with-odd_chars~+/=";
  remote()->token.set(token);
  ASSERT_TRUE(api_get_json(app(), "/api/ui/lang"));
  ASSERT_TRUE(api_post_json(app(), "/api/post", json{{"b", 2}, {"a", json{{"d", 1}, {"c", 0}}}}));
  ASSERT_TRUE(api_request(app(), "PATCH", "/api/patch?x=1", json{{"pinned", true}}));

  auto requests = service->requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string version = t.config().identity.version;
  for (const auto& r : requests) {
    SCOPED_TRACE(r.method);
    EXPECT_EQ(r.header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) MirvalDesktop/" + version);
    EXPECT_EQ(r.header("X-Mirval-App"), "windows");
    EXPECT_EQ(r.header("X-Mirval-App-Version"), version);
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(r.header("Host"), "app.mirval.localhost:" + std::to_string(service->port()));
  }
  const std::set<std::string> common = {"accept",     "authorization", "host",
                                        "user-agent", "x-mirval-app",  "x-mirval-app-version"};
  EXPECT_EQ(requests[0].target, "/api/ui/lang");
  EXPECT_EQ(header_names(requests[0]), common);
  EXPECT_EQ(requests[0].body, "");

  std::set<std::string> with_body = common;
  with_body.insert({"content-length", "content-type"});
  EXPECT_EQ(requests[1].target, "/api/post");
  EXPECT_EQ(header_names(requests[1]), with_body);
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  // Compact, members in ascending byte order.
  EXPECT_EQ(requests[1].body, R"({"a":{"c":0,"d":1},"b":2})");

  EXPECT_EQ(requests[2].method, "PATCH");
  EXPECT_EQ(requests[2].target, "/api/patch?x=1");
  EXPECT_EQ(header_names(requests[2]), with_body);
  EXPECT_EQ(requests[2].body, R"({"pinned":true})");
}

TEST_F(RemoteTest, TokenIsSentExactlyAsHeldAndNeverLogged) {
  service->on("GET", "/api/x", Reply{401, "{}"});
  const std::string token = jwt(R"({"sub":"secret-user"})");
  hold(token);
  EXPECT_FALSE(api_get_json(app(), "/api/x"));
  EXPECT_EQ(service->requests().at(0).header("Authorization"), "Bearer " + token);
  for (const auto& line : recorder().calls()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(".sig"), std::string::npos) << line;
  }
}

TEST_F(RemoteTest, TokenThatIsNoHeaderValueSendsNothing) {
  service->on("GET", "/api/x", Reply{200, "{}"});
  remote()->token.set("abc\r\nX-Injected: 1");
  EXPECT_FALSE(api_request(app(), "GET", "/api/x"));
  EXPECT_FALSE(api_get_json(app(), "/api/x"));
  EXPECT_TRUE(service->requests().empty());
  // Not a 401: the session stays.
  EXPECT_TRUE(current_token(app()));
}

// The notice follows the UI locale's first two characters.
TEST_F(RemoteTest, SignInNoticeFollowsTheUiLanguage) {
  struct Case {
    const char* name;
    std::optional<std::string> preference;
    std::vector<std::string> system;
    const char* text;
  };
  const char* EN = "Open MIRVAL and sign in to continue.";
  const char* PT = "Abre a MIRVAL e inicia sessão para continuar.";
  const char* ES = "Abre MIRVAL e inicia sesión para continuar.";
  const Case cases[] = {
      {"SystemEnglish", std::nullopt, {"en-US"}, EN},
      {"SystemBrazilian", std::nullopt, {"pt-BR"}, PT},
      {"SystemPortugal", std::nullopt, {"pt-PT"}, PT},
      {"SystemSpanish", std::nullopt, {"es-MX"}, ES},
      {"SystemFrench", std::nullopt, {"fr-FR", "pt-BR"}, EN},
      {"OneCharacter", std::nullopt, {"p"}, EN},
      {"NoLocale", std::nullopt, {}, EN},
      {"AccountBrazilian", "br", {"en-US"}, PT},
      {"AccountPortugal", "pt", {"en-US"}, PT},
      {"AccountSpanish", "es", {"pt-BR"}, ES},
      {"AccountEnglish", "en", {"es-ES"}, EN},
  };
  service->on("GET", "/api/x", Reply{401, "{}"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto& locale = t.platform().headless_locale();
      std::lock_guard lock(locale.mutex);
      locale.languages = c.system;
    }
    app().context().language_preference.set(c.preference);
    hold(TOKEN);
    recorder().clear();
    EXPECT_FALSE(api_get_json(app(), "/api/x"));
    EXPECT_EQ(notices(), std::vector<std::string>{notice(c.text)});
  }
}

TEST_F(RemoteTest, LateUnauthorizedForAnOldTokenKeepsTheNewSession) {
  // The service holds the first reply until the test lets it go.
  std::mutex mutex;
  std::condition_variable cv;
  bool arrived = false;
  bool release = false;
  service->on("GET", "/api/slow", [&](const test_service::RecordedRequest&) {
    std::unique_lock lock(mutex);
    arrived = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return Reply{401, "{}"};
  });
  const std::string old_token = jwt(R"({"sub":"u1","n":1})");
  const std::string new_token = jwt(R"({"sub":"u1","n":2})");
  hold(old_token);
  std::optional<json> result = json("unset");
  std::thread request([&] { result = api_get_json(app(), "/api/slow"); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived; }));
  }
  auto answer = set_auth_token(app(), new_token);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, json(nullptr));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  request.join();

  EXPECT_FALSE(result);
  EXPECT_EQ(current_token(app()), new_token);
  EXPECT_EQ(stored_token(), new_token);
  EXPECT_TRUE(notices().empty());

  // A 401 for the token held now does sign out.
  service->on("GET", "/api/slow", Reply{401, "{}"});
  EXPECT_FALSE(api_get_json(app(), "/api/slow"));
  EXPECT_FALSE(current_token(app()));
  EXPECT_FALSE(path_exists(token_path(app())));
  EXPECT_EQ(notices().size(), 1u);
  // Signed out: later calls send nothing and show nothing.
  service->clear_requests();
  EXPECT_FALSE(api_get_json(app(), "/api/slow"));
  EXPECT_TRUE(service->requests().empty());
  EXPECT_EQ(notices().size(), 1u);
}

}  // namespace
}  // namespace mirval::remote
