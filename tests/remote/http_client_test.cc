#include "remote/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <set>
#include <thread>

#include "common/file_io.h"
#include "support/connect_proxy.h"
#include "support/test_app.h"
#include "test_service/test_service.h"

namespace mirval::remote {
namespace {

using test_service::Drop;
using test_service::FOREVER;
using test_service::KeepAlive;
using test_service::Reply;
using test_service::TestService;

// Only the time-out cases use the short limit; the rest get room for a loaded machine or a
// sanitizer build.
constexpr std::chrono::milliseconds SHORT_TIMEOUT{2000};
constexpr std::chrono::milliseconds ROOMY_TIMEOUT{15000};

std::unique_ptr<TestService> start_service(KeepAlive keep_alive = {}) {
  auto service = TestService::start(keep_alive);
  if (!service) throw std::runtime_error(service.error().message);
  return service.release_value();
}

HttpClientConfig config_trusting(const TestService& service,
                                 std::chrono::milliseconds timeout = ROOMY_TIMEOUT) {
  HttpClientConfig config;
  config.user_agent = "TestAgent/1";
  config.default_headers = {{"X-Default", "yes"}};
  config.timeout = timeout;
  config.extra_ca_file = service.ca_file();
  config.extra_ca_hosts = [](std::string_view) { return true; };
  return config;
}

std::shared_ptr<HttpClient> make_client(HttpClientConfig config) {
  auto client = HttpClient::create(std::move(config));
  if (!client) throw std::runtime_error(client.error().message);
  return client.release_value();
}

class HttpClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<TestService> service = start_service();
  std::shared_ptr<HttpClient> client = make_client(config_trusting(*service));

  Result<HttpResponse> get(const std::string& path, HttpHeaders headers = {}) {
    return client->send({HttpMethod::Get, service->origin() + path, std::move(headers), {}});
  }
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheReply) {
  service->on("PATCH", "/thing", Reply{201, "made", "text/plain", {{"X-Reply", "r"}}});
  auto response = client->send({HttpMethod::Patch, service->origin() + "/thing?q=1",
                                {{"Content-Type", "application/json"}}, "{\"a\":1}"});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "made");
  EXPECT_EQ(response->header("x-reply"), "r");
  EXPECT_FALSE(response->body_error);

  auto requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PATCH");
  EXPECT_EQ(requests[0].target, "/thing?q=1");
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[0].header("User-Agent"), "TestAgent/1");
  EXPECT_EQ(requests[0].header("X-Default"), "yes");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_FALSE(requests[0].header("Expect"));
}

TEST_F(HttpClientTest, PostWithoutBodyCarriesNoFormType) {
  service->on("POST", "/empty", Reply{204, "", ""});
  auto response = client->send({HttpMethod::Post, service->origin() + "/empty", {}, {}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 204);
  auto requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_FALSE(requests[0].header("Content-Type"));
  EXPECT_EQ(requests[0].header("Content-Length"), "0");
}

// Which failures leave no reply at all, and which leave a reply whose body could not be read.
struct FailureCase {
  const char* name;
  Reply reply;
  bool has_reply;
};

class HttpClientFailure : public HttpClientTest,
                          public ::testing::WithParamInterface<FailureCase> {
 protected:
  HttpClientFailure() { client = make_client(config_trusting(*service, SHORT_TIMEOUT)); }
};

TEST_P(HttpClientFailure, TellsNoReplyFromAnUnreadableBody) {
  const FailureCase& c = GetParam();
  service->on("GET", "/x", c.reply);
  auto response = get("/x");
  if (!c.has_reply) {
    EXPECT_FALSE(response);
    return;
  }
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body_error);
}

Reply slow_head() {
  Reply r{200, "{}"};
  r.head_delay = FOREVER;
  return r;
}
Reply slow_body() {
  Reply r{200, "{\"late\":true}"};
  r.body_delay = FOREVER;
  return r;
}
Reply dropped(Drop drop) {
  Reply r{200, "{\"half\":\"of this body\"}"};
  r.drop = drop;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientFailure,
    ::testing::Values(FailureCase{"HeadSlowerThanTimeOut", slow_head(), false},
                      FailureCase{"DroppedBeforeReply", dropped(Drop::BeforeReply), false},
                      FailureCase{"BodySlowerThanTimeOut", slow_body(), true},
                      FailureCase{"DroppedMidBody", dropped(Drop::MidBody), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, VerifiesTheServerCertificateAlways) {
  service->on("GET", "/x", Reply{200, "{}"});
  // The system store alone does not know the test CA.
  auto system_only = config_trusting(*service);
  system_only.extra_ca_file.reset();
  EXPECT_FALSE(make_client(system_only)->send({HttpMethod::Get, service->origin() + "/x"}));
  // Another run's CA does not vouch for this certificate.
  auto other = start_service();
  EXPECT_FALSE(make_client(config_trusting(*other))
                   ->send({HttpMethod::Get, service->origin() + "/x"}));
  // A name the certificate does not hold.
  EXPECT_FALSE(client->send({HttpMethod::Get, service->origin("localhost") + "/x"}));
  EXPECT_TRUE(client->send({HttpMethod::Get, service->origin("127.0.0.1") + "/x"}));
  EXPECT_TRUE(client->send({HttpMethod::Get, service->origin("mirval.localhost") + "/x"}));
  EXPECT_EQ(service->requests().size(), 2u);
}

TEST_F(HttpClientTest, RefusesPlainHttp) {
  EXPECT_FALSE(client->send({HttpMethod::Get, "http://127.0.0.1:" +
                                                  std::to_string(service->port()) + "/x"}));
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(HttpClientTest, ExtraCaFileMustHoldACertificate) {
  testing::TempDir dir;
  auto config = config_trusting(*service);
  config.extra_ca_file = dir.file("missing.pem");
  EXPECT_FALSE(HttpClient::create(config));
  testing::write_test_file(dir.file("empty.pem"), "no certificate here\n");
  config.extra_ca_file = dir.file("empty.pem");
  EXPECT_FALSE(HttpClient::create(config));
}

TEST_F(HttpClientTest, HeaderWithLineBreakSendsNothing) {
  service->on("GET", "/x", Reply{200, "{}"});
  EXPECT_FALSE(get("/x", {{"Authorization", "Bearer a\r\nX-Injected: 1"}}));
  EXPECT_FALSE(get("/x", {{"Bad Name", "v"}}));
  EXPECT_TRUE(service->requests().empty());
}

struct RedirectCase {
  const char* name;
  std::string location_host;  // empty: a path on the same origin
  bool keeps_authorization;
};

class HttpClientRedirect : public HttpClientTest,
                           public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(HttpClientRedirect, DropsAuthorizationWhenTheHostChanges) {
  const RedirectCase& c = GetParam();
  std::string location =
      c.location_host.empty() ? "/to" : service->origin(c.location_host) + "/to";
  service->on("GET", "/from", Reply{302, "", "", {{"Location", location}}});
  service->on("GET", "/to", Reply{200, "{\"ok\":1}"});
  auto response = get("/from", {{"Authorization", "Bearer secret"}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "{\"ok\":1}");
  auto to = service->requests_to("/to");
  ASSERT_EQ(to.size(), 1u);
  EXPECT_EQ(to[0].header("Authorization").has_value(), c.keeps_authorization);
  EXPECT_EQ(to[0].header("User-Agent"), "TestAgent/1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientRedirect,
    ::testing::Values(RedirectCase{"SamePath", "", true},
                      RedirectCase{"SameHostAbsolute", "app.mirval.localhost", true},
                      RedirectCase{"OtherSubdomain", "files.mirval.localhost", false},
                      RedirectCase{"BareDomain", "mirval.localhost", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, RedirectsStayOnHttpsAndEndAfterTen) {
  service->on("GET", "/plain",
              Reply{302, "", "", {{"Location", "http://127.0.0.1:" +
                                                   std::to_string(service->port()) + "/to"}}});
  EXPECT_FALSE(get("/plain"));

  // /hop/0 → /hop/1 → … : ten redirects are followed, an eleventh is not.
  for (int i = 0; i < 12; ++i) {
    service->on("GET", "/hop/" + std::to_string(i),
                Reply{302, "", "", {{"Location", "/hop/" + std::to_string(i + 1)}}});
  }
  service->on("GET", "/hop/12", Reply{200, "{}"});
  service->on("GET", "/ten/10", Reply{200, "{}"});
  for (int i = 0; i < 10; ++i) {
    service->on("GET", "/ten/" + std::to_string(i),
                Reply{302, "", "", {{"Location", "/ten/" + std::to_string(i + 1)}}});
  }
  EXPECT_FALSE(get("/hop/0"));
  auto ten = get("/ten/0");
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->status, 200);
}

TEST_F(HttpClientTest, ServesManyThreadsAtOnce) {
  service->on("GET", "/x", Reply{200, "{\"n\":1}"});
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 3; ++j) {
        auto r = get("/x");
        if (r && r->status == 200 && r->body == "{\"n\":1}") ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 24);
  EXPECT_EQ(service->requests().size(), 24u);
}

TEST_F(HttpClientTest, ExtraCasVouchOnlyForTheHostsAllowedThem) {
  service->on("GET", "/x", Reply{200, "{}"});
  service->on("GET", "/to", Reply{200, "{}"});
  service->on("GET", "/to-app", Reply{302, "", "", {{"Location", "/to"}}});
  const std::string files = service->origin("files.mirval.localhost");
  service->on("GET", "/to-files", Reply{302, "", "", {{"Location", files + "/to"}}});
  auto config = config_trusting(*service);
  config.extra_ca_hosts = [](std::string_view host) { return host == "app.mirval.localhost"; };
  auto only_app = make_client(config);
  auto send = [&](const std::shared_ptr<HttpClient>& c, const std::string& url) {
    return c->send({HttpMethod::Get, url});
  };

  EXPECT_TRUE(send(only_app, service->origin() + "/x"));
  EXPECT_FALSE(send(only_app, files + "/x"));
  // A redirect reaches a host that may not use them: the certificate there is refused, right
  // after a connection that used them.
  EXPECT_FALSE(send(only_app, service->origin() + "/to-files"));
  EXPECT_TRUE(send(only_app, service->origin() + "/to-app"));
  EXPECT_EQ(service->requests_to("/to").size(), 1u);
  EXPECT_EQ(service->requests_to("/x").size(), 1u);

  // Without a host filter they serve no host.
  config.extra_ca_hosts = nullptr;
  EXPECT_FALSE(send(make_client(config), service->origin() + "/x"));
  EXPECT_EQ(service->requests_to("/x").size(), 1u);
}

// Limits small enough to cross quickly, told apart by kind.
constexpr std::size_t API_LIMIT = 64 * 1024;
constexpr std::size_t DOWNLOAD_LIMIT = 256 * 1024;

Reply streamed(std::uint64_t size, bool chunked) {
  Reply r{200, "", "application/octet-stream"};
  r.streamed = Reply::Streamed{size, 'x', "", chunked};
  return r;
}

struct CapCase {
  const char* name;
  ReplyKind kind;
  std::uint64_t size;
  bool chunked;
  bool kept;
};

class HttpClientReplyCap : public HttpClientTest, public ::testing::WithParamInterface<CapCase> {
 protected:
  HttpClientReplyCap() {
    auto config = config_trusting(*service);
    config.reply_limits = {API_LIMIT, DOWNLOAD_LIMIT};
    client = make_client(config);
  }
};

TEST_P(HttpClientReplyCap, KeepsABodyUpToItsKindsLimitAndFailsPastIt) {
  const CapCase& c = GetParam();
  service->on("GET", "/body", streamed(c.size, c.chunked));
  auto response = client->send({HttpMethod::Get, service->origin() + "/body", {}, {}, c.kind});
  if (!c.kept) {
    // No reply at all, not a reply whose body broke off.
    EXPECT_FALSE(response);
    return;
  }
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_FALSE(response->body_error);
  EXPECT_EQ(response->body, std::string(c.size, 'x'));
}

// Far more than any limit: read to its end, it would outlast the time-out.
constexpr std::uint64_t ENDLESS = std::uint64_t{1} << 40;

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientReplyCap,
    ::testing::Values(CapCase{"ApiAtTheLimit", ReplyKind::Api, API_LIMIT, false, true},
                      CapCase{"ApiChunkedAtTheLimit", ReplyKind::Api, API_LIMIT, true, true},
                      CapCase{"ApiAnnouncedPastIt", ReplyKind::Api, API_LIMIT + 1, false, false},
                      CapCase{"ApiChunkedPastIt", ReplyKind::Api, API_LIMIT + 1, true, false},
                      CapCase{"ApiEndless", ReplyKind::Api, ENDLESS, true, false},
                      CapCase{"DownloadPastTheApiLimit", ReplyKind::Download, API_LIMIT + 1,
                              true, true},
                      CapCase{"DownloadAtTheLimit", ReplyKind::Download, DOWNLOAD_LIMIT, false,
                              true},
                      CapCase{"DownloadPastIt", ReplyKind::Download, DOWNLOAD_LIMIT + 1, true,
                              false},
                      CapCase{"DownloadEndless", ReplyKind::Download, ENDLESS, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Connections a service keeps as long as a test lasts, unless the case says otherwise.
constexpr KeepAlive LASTING{std::chrono::seconds(60), 1000};

std::set<std::uint64_t> connections_of(const std::vector<test_service::RecordedRequest>& sent) {
  std::set<std::uint64_t> numbers;
  for (const auto& r : sent) numbers.insert(r.connection);
  return numbers;
}

// How many requests a service takes on one connection, and what the client's connections cost
// it: after the first, a connection the service closed is followed by one that resumes the
// session, never by a full handshake. One more connection may come: when the service's session
// tickets arrive after the first reply was read, curl finds them waiting on the idle connection
// and does not use it again.
struct ReuseCase {
  const char* name;
  std::size_t requests_per_connection;
  int requests;
  std::uint64_t connections;
};

class HttpClientReuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(HttpClientReuse, SendsRequestsOnOneConnectionWhileTheServiceKeepsIt) {
  const ReuseCase& c = GetParam();
  auto service = start_service({std::chrono::seconds(60), c.requests_per_connection});
  auto client = make_client(config_trusting(*service));
  service->on("GET", "/x", Reply{200, "{}"});
  service->on("POST", "/y", Reply{200, "{}"});
  for (int i = 0; i < c.requests; ++i) {
    const bool post = i % 2 == 1;
    auto r = post ? client->send({HttpMethod::Post, service->origin() + "/y", {}, "{}"})
                  : client->send({HttpMethod::Get, service->origin() + "/x"});
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->status, 200);
  }
  EXPECT_EQ(service->requests().size(), static_cast<std::size_t>(c.requests));
  const auto counts = service->connection_counts();
  EXPECT_GE(counts.connections, c.connections);
  EXPECT_LE(counts.connections, c.connections + 1);
  EXPECT_EQ(counts.full_handshakes, 1u);
  EXPECT_EQ(counts.resumed_handshakes, c.connections - 1);
  EXPECT_EQ(counts.later_handshakes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientReuse,
                         ::testing::Values(ReuseCase{"AsLongAsItLikes", 1000, 20, 1},
                                           ReuseCase{"ThreeAtATime", 3, 10, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientThreads, GivesConcurrentRequestsConnectionsOfTheirOwnAndKeepsThem) {
  auto service = start_service(LASTING);
  auto client = make_client(config_trusting(*service));
  // Each reply waits until all of a round's requests have arrived: requests sharing one
  // connection would arrive one after the other, and the round would never fill.
  constexpr int THREADS = 4;
  std::mutex mutex;
  std::condition_variable arrived_cv;
  int arrived = 0;
  service->on("GET", "/held", [&](const test_service::RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++arrived;
    arrived_cv.notify_all();
    const int round_end = (arrived + THREADS - 1) / THREADS * THREADS;
    const bool full =
        arrived_cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= round_end; });
    return Reply{full ? 200 : 504, "{}"};
  });
  auto round = [&] {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < THREADS; ++i) {
      threads.emplace_back([&] {
        auto r = client->send({HttpMethod::Get, service->origin() + "/held"});
        if (r && r->status == 200) ++ok;
      });
    }
    for (auto& thread : threads) thread.join();
    return ok.load();
  };

  ASSERT_EQ(round(), THREADS);
  const auto first = service->requests();
  EXPECT_EQ(connections_of(first).size(), static_cast<std::size_t>(THREADS));
  service->clear_requests();
  ASSERT_EQ(round(), THREADS);
  EXPECT_EQ(connections_of(service->requests()), connections_of(first));
  EXPECT_EQ(service->connection_counts().connections, static_cast<std::uint64_t>(THREADS));
}

// A kept connection that the service closes before any byte of a reply: curl sends the request
// again on a new one, which a request that is not idempotent must never be, since the service
// may have acted on it.
struct ResendCase {
  const char* name;
  HttpMethod method;
  bool resent;
};

class HttpClientResend : public ::testing::TestWithParam<ResendCase> {};

TEST_P(HttpClientResend, SendsAgainOnlyAnIdempotentRequest) {
  const ResendCase& c = GetParam();
  auto service = start_service(LASTING);
  auto client = make_client(config_trusting(*service));
  service->on("GET", "/x", Reply{200, "{}"});
  std::atomic<int> seen{0};
  auto first_dropped = [&](const test_service::RecordedRequest&) {
    return ++seen == 1 ? dropped(Drop::BeforeReply) : Reply{200, "{}"};
  };
  for (const char* method : {"GET", "POST", "PATCH", "DELETE"})
    service->on(method, "/once", first_dropped);
  ASSERT_TRUE(client->send({HttpMethod::Get, service->origin() + "/x"}));

  auto response = client->send({c.method, service->origin() + "/once", {}, {}});
  EXPECT_EQ(response.has_value(), c.resent);
  auto sent = service->requests_to("/once");
  ASSERT_EQ(sent.size(), c.resent ? 2u : 1u);
  // The first went on the kept connection.
  EXPECT_EQ(sent[0].connection, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientResend,
                         ::testing::Values(ResendCase{"Get", HttpMethod::Get, true},
                                           ResendCase{"Delete", HttpMethod::Delete, true},
                                           ResendCase{"Post", HttpMethod::Post, false},
                                           ResendCase{"Patch", HttpMethod::Patch, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The client reads its CAs once: emptied after its first connection, the file it read them from
// no longer matters to it, though each later connection is to a new name (no session to
// resume) and so verifies the certificate in full.
struct CaReadCase {
  const char* name;
  bool as_system_store;
};

class HttpClientCaStore : public HttpClientTest,
                          public ::testing::WithParamInterface<CaReadCase> {};

TEST_P(HttpClientCaStore, ReadsItsCasOnce) {
  mirval::testing::TempDir dir;
  const std::string cas = dir.file("cas.pem");
  auto pem = read_file(service->ca_file());
  ASSERT_TRUE(pem);
  mirval::testing::write_test_file(cas, *pem);
  auto config = config_trusting(*service);
  // The other source is empty, so only the file under test can vouch for the service.
  config.system_cas = CaSource{};
  if (GetParam().as_system_store) {
    config.system_cas = CaSource{cas, ""};
    config.extra_ca_file.reset();
  } else {
    config.extra_ca_file = cas;
  }
  service->on("GET", "/x", Reply{200, "{}"});
  auto reading = make_client(config);
  ASSERT_TRUE(reading->send({HttpMethod::Get, service->origin() + "/x"}));

  mirval::testing::write_test_file(cas, "");
  EXPECT_TRUE(reading->send({HttpMethod::Get, service->origin("mirval.localhost") + "/x"}));
  EXPECT_TRUE(reading->send({HttpMethod::Get, service->origin("127.0.0.1") + "/x"}));
  EXPECT_EQ(service->connection_counts().full_handshakes, 3u);
  // What the file holds now is what a new client goes by.
  if (GetParam().as_system_store) {
    EXPECT_FALSE(make_client(config)->send({HttpMethod::Get, service->origin() + "/x"}));
  } else {
    EXPECT_FALSE(HttpClient::create(config));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientCaStore,
                         ::testing::Values(CaReadCase{"SystemStore", true},
                                           CaReadCase{"ExtraCas", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, ABodySinkTakesTheBodyPieceByPieceAndNoneIsHeld) {
  constexpr std::size_t SIZE = std::size_t{8} << 20;
  service->on("GET", "/body", streamed(SIZE, true));
  std::size_t pieces = 0;
  std::size_t bytes = 0;
  std::size_t largest = 0;
  bool all_x = true;
  HttpRequest request{HttpMethod::Get, service->origin() + "/body", {}, {}, ReplyKind::Download};
  request.body_sink = [&](std::string_view piece) {
    ++pieces;
    bytes += piece.size();
    largest = std::max(largest, piece.size());
    all_x = all_x && piece.find_first_not_of('x') == std::string_view::npos;
    return true;
  };
  auto response = client->send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(bytes, SIZE);
  EXPECT_TRUE(all_x);
  EXPECT_TRUE(response->body.empty());
  EXPECT_GT(pieces, 8u);
  EXPECT_LE(largest, SIZE / 8);
}

TEST_F(HttpClientTest, ABodySinkGetsNothingPastTheRequestsLimit) {
  constexpr std::size_t LIMIT = std::size_t{1} << 20;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "announced");
    service->on("GET", "/body", streamed(chunked ? ENDLESS : LIMIT + 1, chunked));
    std::size_t bytes = 0;
    HttpRequest request{HttpMethod::Get, service->origin() + "/body", {}, {}, ReplyKind::Download};
    request.body_limit = LIMIT;
    request.body_sink = [&](std::string_view piece) {
      bytes += piece.size();
      return true;
    };
    auto response = client->send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().message, REPLY_TOO_LARGE);
    EXPECT_LE(bytes, LIMIT);
  }
}

TEST_F(HttpClientTest, ABodySinkThatRefusesEndsTheRequest) {
  service->on("GET", "/body", streamed(std::size_t{4} << 20, true));
  std::size_t pieces = 0;
  HttpRequest request{HttpMethod::Get, service->origin() + "/body", {}, {}, ReplyKind::Download};
  request.body_sink = [&](std::string_view) { return ++pieces < 2; };
  EXPECT_FALSE(client->send(request));
  EXPECT_EQ(pieces, 2u);
}

// The program's requests go where the desktop's proxy settings send the web views.

// A port on loopback where nothing listens.
int dead_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

std::unique_ptr<testing::ConnectProxy> start_proxy() {
  auto proxy = testing::ConnectProxy::start();
  if (!proxy) throw std::runtime_error(proxy.error().message);
  return proxy.release_value();
}

HttpClientConfig config_through(const TestService& service,
                                std::function<std::vector<std::string>()> answer) {
  HttpClientConfig config = config_trusting(service);
  config.proxies = [answer = std::move(answer)](const std::string&) -> Result<std::vector<std::string>> {
    return answer();
  };
  return config;
}

struct ProxyCase {
  const char* name;
  // The resolver's answer, given the proxy's URL and a proxy address where nothing listens.
  std::function<std::vector<std::string>(const std::string& proxy, const std::string& dead)> answer;
  bool reaches_the_service;
  std::size_t tunnels;
};

class HttpClientProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(HttpClientProxy, TakesTheRoadTheDesktopNames) {
  const ProxyCase& c = GetParam();
  auto service = start_service();
  auto proxy = start_proxy();
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port());
  service->on("GET", "/x", Reply{200, "{}"});
  auto client = make_client(config_through(*service, [&] { return c.answer(proxy->url(), dead); }));
  auto r = client->send({HttpMethod::Get, service->origin() + "/x"});
  EXPECT_EQ(r.has_value(), c.reaches_the_service) << (r ? "" : r.error().message);
  EXPECT_EQ(service->requests_to("/x").size(), c.reaches_the_service ? 1u : 0u);
  EXPECT_EQ(proxy->targets().size(), c.tunnels);
  for (const auto& target : proxy->targets())
    EXPECT_EQ(target, service->origin().substr(std::string("https://").size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientProxy,
    ::testing::Values(
        ProxyCase{"DirectIsNoProxy", [](auto&, auto&) { return std::vector<std::string>{"direct://"}; },
                  true, 0},
        ProxyCase{"ThroughTheProxy", [](auto& p, auto&) { return std::vector<std::string>{p}; }, true, 1},
        ProxyCase{"TheNextWhenOneCannotBeReached",
                  [](auto& p, auto& dead) { return std::vector<std::string>{dead, p}; }, true, 1},
        ProxyCase{"DirectAfterOneThatCannotBeReached",
                  [](auto&, auto& dead) { return std::vector<std::string>{dead, "direct://"}; }, true, 0},
        ProxyCase{"KindsLibcurlDoesNotSpeakSkipped",
                  [](auto& p, auto&) { return std::vector<std::string>{"ftp://127.0.0.1:21", p}; },
                  true, 1},
        ProxyCase{"NoneThatCanBeUsed",
                  [](auto&, auto&) { return std::vector<std::string>{"ftp://127.0.0.1:21"}; }, false, 0},
        ProxyCase{"OnlyOneThatCannotBeReached",
                  [](auto&, auto& dead) { return std::vector<std::string>{dead}; }, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientProxyLookup, SendsNothingWhenTheDesktopsSettingsCannotBeRead) {
  auto service = start_service();
  service->on("GET", "/x", Reply{200, "{}"});
  HttpClientConfig config = config_trusting(*service);
  config.proxies = [](const std::string&) -> Result<std::vector<std::string>> {
    return Error("no answer");
  };
  auto client = make_client(std::move(config));
  EXPECT_FALSE(client->send({HttpMethod::Get, service->origin() + "/x"}));
  EXPECT_TRUE(service->requests().empty());
}

TEST(HttpClientProxyLookup, AsksForEachRequestsAddress) {
  auto service = start_service();
  service->on("GET", "/a", Reply{200, "{}"});
  service->on("GET", "/b", Reply{200, "{}"});
  std::vector<std::string> asked;
  HttpClientConfig config = config_trusting(*service);
  config.proxies = [&](const std::string& url) -> Result<std::vector<std::string>> {
    asked.push_back(url);
    return std::vector<std::string>{"direct://"};
  };
  auto client = make_client(std::move(config));
  ASSERT_TRUE(client->send({HttpMethod::Get, service->origin() + "/a"}));
  ASSERT_TRUE(client->send({HttpMethod::Get, service->origin() + "/b"}));
  EXPECT_EQ(asked, (std::vector<std::string>{service->origin() + "/a", service->origin() + "/b"}));
}

// The variables are the desktop resolver's to read: libcurl reading them too would send a
// request where the web views do not go.
TEST(HttpClientProxyLookup, TheProxyVariablesAreNotReadBesideTheDesktopsAnswer) {
  auto service = start_service();
  service->on("GET", "/x", Reply{200, "{}"});
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port());
  const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : names) ::setenv(name, dead.c_str(), 1);
  ::setenv("no_proxy", "*", 1);
  auto proxy = start_proxy();
  auto direct = make_client(config_through(*service, [] { return std::vector<std::string>{"direct://"}; }));
  auto through = make_client(config_through(*service, [&] { return std::vector<std::string>{proxy->url()}; }));
  auto unset = make_client(config_trusting(*service));
  auto by_direct = direct->send({HttpMethod::Get, service->origin() + "/x"});
  auto by_proxy = through->send({HttpMethod::Get, service->origin() + "/x"});
  auto by_default = unset->send({HttpMethod::Get, service->origin() + "/x"});
  for (const char* name : names) ::unsetenv(name);
  ::unsetenv("no_proxy");
  EXPECT_TRUE(by_direct) << by_direct.error().message;
  EXPECT_TRUE(by_proxy) << by_proxy.error().message;
  EXPECT_TRUE(by_default) << by_default.error().message;
  EXPECT_EQ(proxy->targets().size(), 1u);
}

// A connection through a proxy serves only requests through that proxy, and stays open for them.
TEST(HttpClientProxyLookup, KeepsConnectionsPerProxy) {
  auto service = start_service(LASTING);
  service->on("GET", "/x", Reply{200, "{}"});
  auto proxy = start_proxy();
  bool direct = false;
  auto client = make_client(config_through(*service, [&] {
    return std::vector<std::string>{direct ? std::string("direct://") : proxy->url()};
  }));
  for (bool go_direct : {false, false, true, true, false}) {
    direct = go_direct;
    auto r = client->send({HttpMethod::Get, service->origin() + "/x"});
    ASSERT_TRUE(r) << r.error().message;
  }
  EXPECT_EQ(proxy->targets().size(), 1u);
  EXPECT_EQ(service->connection_counts().connections, 2u);
}

// The log names the proxy (never its password) once as it starts refusing, and again only after
// it served a request in between.
TEST(HttpClientProxyLookup, AProxyThatRefusesIsLoggedOnceWithItsAddress) {
  // Each request takes a tunnel of its own, so each meets the proxy's answer of the moment.
  auto service = start_service({std::chrono::seconds(60), 1});
  service->on("GET", "/x", Reply{200, "{}"});
  auto proxy = start_proxy();
  const std::string with_password = "http://office:secret@127.0.0.1:" + std::to_string(proxy->port());
  auto client = make_client(config_through(*service, [&] { return std::vector<std::string>{with_password}; }));
  const std::string address = proxy->url();
  struct Step {
    int answer;
    bool reaches;
    std::string logged;
  };
  const Step steps[] = {
      {407, false, "MIRVAL: the proxy " + address + " asks for authentication: "},
      {407, false, ""},
      {200, true, ""},
      {403, false, "MIRVAL: the proxy " + address + " refused the request: "},
      {403, false, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.answer);
    proxy->answer_with(step.answer);
    ::testing::internal::CaptureStderr();
    auto r = client->send({HttpMethod::Get, service->origin() + "/x"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.has_value(), step.reaches);
    if (step.logged.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(log.rfind(step.logged, 0), 0u) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace mirval::remote
