#include "test_service/test_service.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/file_io.h"
#include "test_service/test_certificates.h"

#include <httplib.h>
#include <openssl/ssl.h>

namespace mirval::test_service {

// Compares names without regard to ASCII case and answers the first match; the size check keeps a
// prefix from matching.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  }
  return std::nullopt;
}

// What the service knows of one TLS connection, kept with the connection's SSL object.
struct ConnectionData {
  TestService* service;
  std::uint64_t number;
  bool handshake_done = false;
};

struct TestService::TlsHooks {
  // Function-local statics, so each ex-data index is allocated once, on first use, even across
  // threads.
  static int service_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
  }
  static int connection_index() {
    // Registering forget_connection with the index makes OpenSSL call it whenever an SSL object is
    // freed.
    static const int index =
        SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &TlsHooks::forget_connection);
    return index;
  }

  static void on_event(const SSL* ssl, int where, int) {
    // The info callback fires for many events; only handshake start and done matter here.
    if (!(where & (SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE))) return;
    auto* service =
        static_cast<TestService*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), service_index()));
    if (!service) return;
    auto* connection = static_cast<ConnectionData*>(SSL_get_ex_data(ssl, connection_index()));
    std::lock_guard lock(service->m_mutex);
    ConnectionCounts& counts = service->m_counts;
    if (where & SSL_CB_HANDSHAKE_START) {
      // The first handshake start of a connection gives it the next number and records its socket
      // for stop.
      if (!connection) {
        connection = new ConnectionData{service, ++counts.connections};
        SSL_set_ex_data(const_cast<SSL*>(ssl), connection_index(), connection);
        const int fd = SSL_get_fd(ssl);
        service->m_open[connection->number] = fd;
        // Accepted while the service stops: it would wait out its idle time.
        if (service->m_stopped) ::shutdown(fd, SHUT_RDWR);
      } else if (connection->handshake_done && SSL_version(ssl) < TLS1_3_VERSION) {
        // In TLS 1.3 this only starts the messages that follow a handshake (tickets, key
        // updates); before it, a renegotiation.
        ++counts.later_handshakes;
      }
    }
    // The flag makes each connection count once, as full or resumed, whatever handshakes follow.
    if ((where & SSL_CB_HANDSHAKE_DONE) && connection && !connection->handshake_done) {
      connection->handshake_done = true;
      // Increments whichever counter the conditional picks, as a reference.
      ++(SSL_session_reused(ssl) ? counts.resumed_handshakes : counts.full_handshakes);
    }
  }

  // Called for every SSL object the process frees, most of them without data of ours.
  static void forget_connection(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    auto* connection = static_cast<ConnectionData*>(ptr);
    // Most SSL objects freed carry no data of ours, and the pointer is then null.
    if (!connection) return;
    {
      std::lock_guard lock(connection->service->m_mutex);
      connection->service->m_open.erase(connection->number);
    }
    delete connection;
  }

  static std::uint64_t connection_of(const SSL* ssl) {
    if (!ssl) return 0;
    auto* connection = static_cast<ConnectionData*>(SSL_get_ex_data(ssl, connection_index()));
    // Answers 0 for a request without TLS or without data of ours.
    return connection ? connection->number : 0;
  }
};

Result<std::unique_ptr<TestService>> TestService::start(KeepAlive keep_alive) {
  std::unique_ptr<TestService> service(new TestService());
  std::string dir = std::filesystem::temp_directory_path().string() + "/mirval-service-XXXXXX";
  // mkdtemp replaces the X's in place, making a directory only its owner can enter.
  if (!::mkdtemp(dir.data())) return Error::from_errno(errno);
  service->m_dir = dir;

  auto certificates = TRY(make_test_certificates());
  service->m_ca_file = join_path(dir, "ca.pem");
  const std::string cert_file = join_path(dir, "server.pem");
  const std::string key_file = join_path(dir, "server-key.pem");
  TRY(write_file(service->m_ca_file, certificates.ca_pem));
  TRY(write_file(cert_file, certificates.server_cert_pem));
  // The key file is written owner-only.
  TRY(write_file(key_file, certificates.server_key_pem, 0600));

  service->m_server = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
  if (!service->m_server->is_valid()) return Error("test service: TLS set-up failed");
  auto* self = service.get();
  SSL_CTX* tls = self->m_server->ssl_context();
  // Set before any connection can be accepted, so on_event always finds the service.
  SSL_CTX_set_ex_data(tls, TlsHooks::service_index(), self);
  SSL_CTX_set_info_callback(tls, &TlsHooks::on_event);
  auto handler = [self](const httplib::Request& req, httplib::Response& res) {
    self->handle(req, res);
  };
  httplib::Server& server = *self->m_server;
  // ".*" sends every request of these methods to handle; routing is done there by m_routes.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  self->m_server->set_keep_alive_timeout(keep_alive.idle.count());
  self->m_server->set_keep_alive_max_count(keep_alive.requests);
  // Each pool thread serves one connection while it is kept alive, so open_connections bounds the
  // connections served at once.
  self->m_server->new_task_queue = [n = keep_alive.open_connections] {
    return new httplib::ThreadPool(n);
  };
  // Replies go out in several small writes; without this, Nagle's algorithm holds the last one
  // back until the client's delayed ACK, adding ~40 ms to every request on loopback.
  self->m_server->set_tcp_nodelay(true);

  // Binding with no port given lets the system pick a free one.
  int port = self->m_server->bind_to_any_port("127.0.0.1");
  if (port <= 0) return Error("test service: cannot listen on 127.0.0.1");
  service->m_port = static_cast<std::uint16_t>(port);
  // The socket listens already: connections made before the thread runs wait in its backlog.
  service->m_thread = std::thread([self] { self->m_server->listen_after_bind(); });
  // The server's stop() does nothing before its loop runs, so stop() could otherwise miss it.
  while (!self->m_server->is_running()) std::this_thread::yield();
  return service;
}

TestService::~TestService() {
  // Stops first so no handler still uses the directory's files when it is removed.
  stop();
  if (!m_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
}

std::string TestService::origin(std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(m_port);
}

void TestService::on(std::string method, std::string path, Reply reply) {
  // The reply is captured by value, so every request gets the same reply.
  on(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

void TestService::on(std::string method, std::string path, Responder responder) {
  std::lock_guard lock(m_mutex);
  // A later script for the same method and path replaces the earlier responder.
  m_routes[{std::move(method), std::move(path)}] = std::move(responder);
}

std::vector<RecordedRequest> TestService::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<RecordedRequest> TestService::requests_to(std::string_view path) const {
  std::lock_guard lock(m_mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : m_requests) {
    // Compares the decoded path, so requests differing only in their query all match.
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void TestService::clear_requests() {
  std::lock_guard lock(m_mutex);
  // Routes and connection counts are kept.
  m_requests.clear();
}

ConnectionCounts TestService::connection_counts() const {
  std::lock_guard lock(m_mutex);
  return m_counts;
}

void TestService::stop() {
  {
    std::lock_guard lock(m_mutex);
    // Under the lock, so a handshake starting now either sees the flag or has its socket in m_open
    // already.
    m_stopped = true;
    // An idle connection would hold its thread, and so the join below, until its idle time ends.
    for (const auto& [number, fd] : m_open) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes handlers sleeping in wait, which then abandon their replies.
  m_stopped_cv.notify_all();
  if (m_server) m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

bool TestService::wait(std::chrono::milliseconds delay) {
  std::unique_lock lock(m_mutex);
  // True when the whole delay passed, false once the service is stopping.
  return !m_stopped_cv.wait_for(lock, delay, [this] { return m_stopped; });
}

void TestService::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest recorded;
  recorded.method = req.method;
  recorded.target = req.target;
  recorded.path = req.path;
  for (const auto& [key, value] : req.headers) {
    // The server library files the peer's addresses among the headers; no client sent them.
    if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
        key == "LOCAL_PORT")
      continue;
    recorded.headers.emplace_back(key, value);
  }
  recorded.body = req.body;
  recorded.connection = TlsHooks::connection_of(req.ssl);

  Responder responder;
  {
    std::lock_guard lock(m_mutex);
    // Recorded before the responder runs, so a responder finds its own request in requests().
    m_requests.push_back(recorded);
    auto it = m_routes.find({req.method, req.path});
    if (it != m_routes.end()) responder = it->second;
  }
  Reply reply;
  if (responder) {
    // Called without the lock, since responders such as the pairing's call on(), which takes it
    // again.
    reply = responder(recorded);
  } else {
    // An unscripted route gets 404 with no body.
    reply.status = 404;
    reply.content_type.clear();
  }

  // When the service stops during the delay, the handler returns without filling the response.
  if (reply.head_delay.count() > 0 && !wait(reply.head_delay)) return;
  if (reply.drop == Drop::BeforeReply) {
    // Nothing of the reply has been written yet; the client sees the connection end.
    if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    return;
  }

  res.status = reply.status;
  for (const auto& [key, value] : reply.headers) res.set_header(key, value);
  if (reply.streamed) {
    stream_body(reply, res);
    return;
  }
  // The common case: without delay or drop the whole body is set at once; an empty body with no
  // type sets nothing.
  if (reply.body_delay.count() == 0 && reply.drop == Drop::None) {
    if (!reply.body.empty() || !reply.content_type.empty())
      res.set_content(reply.body, reply.content_type);
    return;
  }
  const std::string content_type = reply.content_type.empty() ? "application/octet-stream"
                                                              : reply.content_type;
  res.set_content_provider(
      reply.body.size(), content_type,
      [this, body = reply.body, delay = reply.body_delay, drop = reply.drop](
          std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The delay applies only before the first bytes, at offset 0.
        if (offset == 0 && delay.count() > 0 && !wait(delay)) return false;
        if (drop == Drop::MidBody) {
          // Half the body, rounded down, goes out: of 10 bytes, 5; returning false then ends the
          // connection short of its Content-Length.
          sink.write(body.data(), body.size() / 2);
          return false;
        }
        sink.write(body.data() + offset, length);
        return true;
      });
}

void TestService::stream_body(const Reply& reply, httplib::Response& res) {
  const Reply::Streamed& streamed = *reply.streamed;
  // The head, `size` fill bytes, then the tail: with a head of 3, size 100000 and tail 2, total is
  // 100005.
  const std::uint64_t total = reply.body.size() + streamed.size + streamed.tail.size();
  // Each call writes at most one stretch, from wherever the body stands.
  auto write_from = [head = reply.body, tail = streamed.tail, size = streamed.size,
                     fill = std::string(64 * 1024, streamed.fill)](
                        std::uint64_t offset, httplib::DataSink& sink) {
    // With head size 3, offset 1 writes head bytes 1 and 2; offset 3 starts the fill, written in
    // pieces of at most 65536 bytes.
    if (offset < head.size()) return sink.write(head.data() + offset, head.size() - offset);
    offset -= head.size();
    if (offset < size)
      return sink.write(fill.data(), std::min<std::uint64_t>(fill.size(), size - offset));
    offset -= size;
    return sink.write(tail.data() + offset, tail.size() - offset);
  };
  const std::string content_type =
      reply.content_type.empty() ? "application/octet-stream" : reply.content_type;
  if (streamed.chunked) {
    res.set_chunked_content_provider(
        content_type, [write_from, total](std::size_t offset, httplib::DataSink& sink) {
          // The chunked provider's offset counts bytes sent so far; reaching total ends the body.
          if (offset >= total) {
            sink.done();
            return true;
          }
          return write_from(offset, sink);
        });
    return;
  }
  // With a known length, the server asks for each offset in turn until total bytes are written.
  res.set_content_provider(static_cast<std::size_t>(total), content_type,
                           [write_from](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             return write_from(offset, sink);
                           });
}

}  // namespace mirval::test_service
