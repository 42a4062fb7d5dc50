#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace mirval::remote {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What a reply is for, which bounds how much of its body is kept.
enum class ReplyKind { Api, Download };

// A reply of the service's API is a small JSON text; a download (a service file, the installer)
// is a whole file, held in memory until it is saved.
inline constexpr std::size_t MAX_API_REPLY_BYTES = std::size_t{8} << 20;
inline constexpr std::size_t MAX_DOWNLOAD_BYTES = std::size_t{2} << 30;

struct ReplyLimits {
  std::size_t api = MAX_API_REPLY_BYTES;
  std::size_t download = MAX_DOWNLOAD_BYTES;
};

// Which hosts (in their parsed, lower-case form) may present a certificate of the extra CAs.
using ExtraCaHosts = std::function<bool(std::string_view host)>;

// Where CA certificates are read from: a PEM bundle and a folder of certificates named by their
// subject hash, as `c_rehash` makes it. Either may be empty.
struct CaSource {
  std::string file;
  std::string dir;
};

// Which proxies a request to `url` goes through, the first to try first, as the desktop's proxy
// resolver names them ("http://proxy:3128", "socks5://proxy:1080", "direct://" for none). An
// error when the desktop's settings could not be read: the request is then not sent.
using ProxyLookup = std::function<Result<std::vector<std::string>>(const std::string& url)>;

struct HttpClientConfig {
  std::string user_agent;
  // Sent with every request, before the request's own headers.
  HttpHeaders default_headers;
  // For the whole request: from sending until the last byte of the body is read.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // A PEM file of certificates trusted as CAs in addition to the system store, for the hosts
  // `extra_ca_hosts` allows only; for no host when that is unset.
  std::optional<std::string> extra_ca_file;
  ExtraCaHosts extra_ca_hosts;
  // The system store; unset, the bundle and folder libcurl was built with.
  std::optional<CaSource> system_cas;
  ReplyLimits reply_limits;
  // Asked for each request, so that the program's requests take the road its web views take.
  // Unset, every request goes direct: the proxy variables are never read by libcurl itself.
  ProxyLookup proxies;
};

// True when `value` may be sent as an HTTP header value (visible ASCII, spaces and tabs).
bool is_valid_header_value(std::string_view value);

enum class HttpMethod { Get, Post, Patch, Delete };

// Takes the reply's body piece by piece as it arrives; false ends the request (no reply).
using BodySink = std::function<bool(std::string_view piece)>;

// The error of a reply whose body is larger than its request allows.
inline constexpr std::string_view REPLY_TOO_LARGE = "reply too large";

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;
  // Sent as given; the caller names its type in `headers`.
  std::optional<std::string> body;
  ReplyKind kind = ReplyKind::Api;
  // A tighter limit than the kind's for this request's body; the kind's limit when unset.
  std::optional<std::size_t> body_limit;
  // When set, the body goes here instead of into the response, so a large one is never held.
  BodySink body_sink;
};

struct HttpResponse {
  int status = 0;
  // The address the final reply came from, after any redirects.
  std::string url;
  // The final reply's headers, names as the server sent them.
  HttpHeaders headers;
  std::string body;
  // Set when the reply's head arrived but reading its body failed (a dropped connection, the
  // time-out); `body` then holds what was read.
  std::optional<Error> body_error;

  std::optional<std::string> header(std::string_view name) const;
};

// An HTTP client over libcurl with OpenSSL. TLS is always verified, against the system store
// plus, for the hosts allowed them, the configured extra CAs. Redirects: at most 10, https only,
// and curl drops the Authorization header once the host (or port or scheme) changes. A reply
// body past the limit of its request's kind ends the request. One client serves any number of
// threads at once. Connections are kept open for the requests after them, each serving one
// transfer at a time and only for requests through the same proxy (or none); the CA stores are
// read once, at the first connection, and DNS answers and TLS sessions are shared by every
// request. A request goes through the first proxy of the lookup's answer that libcurl speaks,
// and through the next one when a proxy cannot be reached. A proxy that refuses a request or asks
// for authentication is logged once with its address, and again only after it worked between.
class HttpClient {
 public:
  static constexpr long MAX_REDIRECTS = 10;

  // Fails when the user agent is not a valid header value or the extra CA file cannot be read
  // or holds no certificate.
  static Result<std::shared_ptr<HttpClient>> create(HttpClientConfig config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientConfig& config() const { return m_config; }

  // Blocks; run on the pool. An error means no reply came: a header that cannot be sent (so
  // nothing is sent), no connection, a TLS failure, a failed redirect, the time-out before the
  // reply's head arrived, or a body larger than the request's kind allows (nothing more of it
  // is read).
  Result<HttpResponse> send(const HttpRequest& request) const;

  // libcurl's share handle, the idle transfer handles and the CA stores; only the .cc knows it.
  struct Shared;

 private:
  HttpClient(HttpClientConfig config, std::unique_ptr<Shared> shared);

  HttpClientConfig m_config;
  std::unique_ptr<Shared> m_shared;
};

}  // namespace mirval::remote
