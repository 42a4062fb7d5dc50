#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/result.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace mirval::test_service {

// One request as it reached the service.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;    // the target without its query
  // Sorted by name without letter case, as the server library keeps them; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The number of the connection it came on: 1 for the service's first, and so on.
  std::uint64_t connection = 0;

  // The value of the header named `name` (compared without letter case).
  std::optional<std::string> header(std::string_view name) const;
};

enum class Drop {
  None,
  // The connection is closed before any byte of a reply.
  BeforeReply,
  // The head and half the body are sent, then the connection is closed.
  MidBody,
};

// What the service answers: any status, raw body bytes (not necessarily UTF-8), extra headers,
// and delays before the head and before the body.
struct Reply {
  Reply() = default;
  Reply(int status_code, std::string body_bytes = {}, std::string type = "application/json",
        std::vector<std::pair<std::string, std::string>> extra_headers = {})
      : status(status_code),
        body(std::move(body_bytes)),
        content_type(std::move(type)),
        headers(std::move(extra_headers)) {}

  int status = 200;
  std::string body;
  // Left out when empty.
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds head_delay{0};
  std::chrono::milliseconds body_delay{0};
  Drop drop = Drop::None;

  // A body made bit by bit as it goes out, for sizes too large to hold: `body`, then
  // `size` copies of `fill`, then `tail`.
  struct Streamed {
    std::uint64_t size = 0;
    char fill = ' ';
    std::string tail;
    // Without a Content-Length, so the client learns the size only by reading.
    bool chunked = false;
  };
  std::optional<Streamed> streamed;
};

// A delay that only stop() ends.
inline constexpr std::chrono::milliseconds FOREVER = std::chrono::hours(1);

using Responder = std::function<Reply(const RecordedRequest& request)>;

// How long the service keeps a connection open for the next request: an idle time and a number
// of requests, after either of which it closes the connection.
struct KeepAlive {
  std::chrono::seconds idle{1};
  std::size_t requests = 5;
  // Connections served at once: each open connection holds one of the service's threads, an idle
  // one too, until it closes.
  std::size_t open_connections = 16;
};

// The TLS connections the service accepted. Each begins with one handshake: a full one, or one
// that resumes a session of an earlier connection (no certificate is sent or checked).
struct ConnectionCounts {
  std::uint64_t connections = 0;
  std::uint64_t full_handshakes = 0;
  std::uint64_t resumed_handshakes = 0;
  // Handshakes begun on a connection after its first (renegotiations).
  std::uint64_t later_handshakes = 0;
};

// The HTTPS test service on 127.0.0.1 with a certificate made for this instance by a test CA of
// its own. Tests start it, script the routes they need and trust its CA through MIRVAL_EXTRA_CA.
// Every request is recorded before it is answered. A route that has no script gets 404.
// Any thread.
class TestService {
 public:
  // Listens on an ephemeral port; the CA's PEM file is written to a temporary folder of its own.
  // The default keep-alive is short, so idle connections do not hold the service's threads.
  static Result<std::unique_ptr<TestService>> start(KeepAlive keep_alive = {});
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  std::uint16_t port() const { return m_port; }
  // "https://<host>:<port>"; the host must be one of the certificate's names to be trusted.
  std::string origin(std::string_view host = "app.mirval.localhost") const;
  // The PEM file of this instance's CA.
  const std::string& ca_file() const { return m_ca_file; }

  // Scripts `method` on `path` (the target without its query). A later script replaces it.
  void on(std::string method, std::string path, Reply reply);
  void on(std::string method, std::string path, Responder responder);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

  ConnectionCounts connection_counts() const;

  // Ends every delay, closes the listener and every connection, and joins the service's
  // threads. Idempotent.
  void stop();

 private:
  TestService() = default;
  void handle(const httplib::Request& request, httplib::Response& response);
  static void stream_body(const Reply& reply, httplib::Response& response);
  // False when the service stopped during the wait.
  bool wait(std::chrono::milliseconds delay);
  // OpenSSL's callbacks, which count and track the connections; only the .cc knows them.
  struct TlsHooks;

  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  std::uint16_t m_port = 0;
  std::string m_dir;
  std::string m_ca_file;

  mutable std::mutex m_mutex;
  std::condition_variable m_stopped_cv;
  bool m_stopped = false;
  std::map<std::pair<std::string, std::string>, Responder> m_routes;
  std::vector<RecordedRequest> m_requests;
  ConnectionCounts m_counts;
  // The connections open now, by number: their sockets, which stop() shuts down.
  std::map<std::uint64_t, int> m_open;
};

}  // namespace mirval::test_service
