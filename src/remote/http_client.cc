#include "remote/http_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <set>
#include <strings.h>

#include "common/failure.h"
#include "common/locked.h"
#include "common/url.h"
#include "platform/proxy_resolver.h"
#include "remote/ca_stores.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

namespace mirval::remote {

// An easy handle between transfers, with the origin and proxy of its last request.
struct IdleHandle {
  CURL* curl;
  std::string route;
};

struct HttpClient::Shared {
  std::unique_ptr<CaStores> cas;
  ExtraCaHosts extra_ca_hosts;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // Each keeps the connections its transfers made; the most recently used last.
  Locked<std::vector<IdleHandle>> idle;
  // The proxies, by address, whose last request they refused; each is logged as it starts.
  Locked<std::set<std::string>> refusing_proxies;
  FailureStreak proxy_lookup;

  ~Shared() {
    idle.with_lock([](std::vector<IdleHandle>& handles) {
      for (const IdleHandle& handle : handles) curl_easy_cleanup(handle.curl);
      handles.clear();
    });
    if (share) curl_share_cleanup(share);
  }
};

namespace {

Result<void> init_curl() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return Error(std::string("libcurl: ") + curl_easy_strerror(result));
  return {};
}

// RFC 9110, section 5.6.2: a field name is a token.
bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view SYMBOLS = "!#$%&'*+-.^_`|~";
  for (unsigned char c : name) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && SYMBOLS.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::Shared*>(user)->locks[data].unlock();
}

// True when the connection curl is about to make goes to a host allowed the extra CAs. While a
// redirect is followed, the effective URL is already the one the connection is for.
bool connects_to_extra_ca_host(CURL* curl, const HttpClient::Shared& shared) {
  if (!shared.extra_ca_hosts) return false;
  char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective)
    return false;
  auto url = parse_url(effective);
  return url && url->parsed_host() && shared.extra_ca_hosts(url->hostname());
}

// Called by curl for each new connection's TLS context. curl itself reads no CA (it would decode
// the whole bundle for every connection): the chain is verified against the client's stores,
// the extra CAs joining the system's only for the hosts allowed them.
CURLcode use_client_cas(CURL* curl, void* ssl_ctx, void* user) {
  auto* shared = static_cast<HttpClient::Shared*>(user);
  const bool with_extra = shared->cas->has_extra() && connects_to_extra_ca_host(curl, *shared);
  X509_STORE* store = shared->cas->store(with_extra);
  if (!store || !SSL_CTX_set1_verify_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store))
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

struct Transfer {
  HttpResponse response;
  CURL* curl = nullptr;
  // The status of the last reply head that was read to its end.
  long head_status = 0;
  bool head_complete = false;
  // The most of a body that is kept; past it the transfer ends.
  std::size_t body_limit = 0;
  bool too_large = false;
  const BodySink* sink = nullptr;
  std::size_t sunk = 0;
  bool sink_failed = false;
  // POST and PATCH are not idempotent (RFC 9110, section 9.2.2:
  // https://www.rfc-editor.org/rfc/rfc9110#section-9.2.2).
  bool idempotent = true;
  // Times the request was about to be sent, and whether a reply head began since the last.
  int attempts = 0;
  bool replied = false;
};

// Called before each sending of the request. curl sends it again on a new connection when a
// kept one ends before any byte of a reply; the service may have acted on it already, so a
// request that is not idempotent ends there, as one without a reply. (curl looks over its idle
// connections before a request when a second has passed since it last did, so one the service
// closed a while ago is dropped unused.) A redirect's next request follows a reply.
int before_sending(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  const bool resent = t->attempts++ > 0 && !t->replied;
  t->replied = false;
  return resent && !t->idempotent ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string& body = t->response.body;
  const std::size_t n = size * count;
  const std::size_t taken = t->sink ? t->sunk : body.size();
  if (n > t->body_limit - taken) {
    t->too_large = true;
    // Less than was handed over: curl ends the transfer without reading on.
    return 0;
  }
  if (t->sink) {
    if (!(*t->sink)(std::string_view(data, n))) {
      t->sink_failed = true;
      return 0;
    }
    t->sunk += n;
    return n;
  }
  // Grown by doubling, but never past the limit, so a body near it costs no more than it holds.
  if (body.size() + n > body.capacity())
    body.reserve(std::min(t->body_limit, std::max(body.capacity() * 2, body.size() + n)));
  body.append(data, n);
  return n;
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// curl hands over the head one line at a time, for every reply of the request: the interim and
// redirect replies too, so each status line starts the list anew.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->replied = true;
    t->response.headers.clear();
    t->head_complete = false;
    return line.size();
  }
  std::string_view content = trim_ows(line);
  if (content.empty()) {
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->head_status);
    t->head_complete = true;
    return line.size();
  }
  auto colon = content.find(':');
  if (colon == std::string_view::npos) return line.size();
  t->response.headers.emplace_back(std::string(content.substr(0, colon)),
                                   std::string(trim_ows(content.substr(colon + 1))));
  return line.size();
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
      return true;
  }
  return false;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The bundle and folder libcurl reads when told nothing else: the system store.
CaSource curl_default_cas() {
  CaSource source;
  std::unique_ptr<CURL, EasyFree> probe(curl_easy_init());
  if (!probe) return source;
  char* path = nullptr;
  if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path)
    source.file = path;
  path = nullptr;
  if (curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &path) == CURLE_OK && path) source.dir = path;
  return source;
}

// Idle handles kept beyond this are closed with their connections: more only serve bursts.
constexpr std::size_t MAX_IDLE_HANDLES = 4;

// The origin and the proxy (empty for none) of a request: a kept connection serves only requests
// of the same route.
std::string route_of(const std::string& url, const std::string& proxy) {
  auto parsed = parse_url(url);
  return (parsed ? parsed->origin() : std::string()) + " " + proxy;
}

// An easy handle for one transfer: an idle one, preferably one whose last request took the same
// route (its connection there is likely still open), or a new one. Given back when the transfer
// ends, its connections kept. No two transfers ever use a handle at once.
class Lease {
 public:
  Lease(HttpClient::Shared& shared, const std::string& url, const std::string& proxy)
      : m_shared(shared), m_route(route_of(url, proxy)) {
    m_curl = m_shared.idle.with_lock([&](std::vector<IdleHandle>& idle) -> CURL* {
      if (idle.empty()) return nullptr;
      auto same = std::find_if(idle.rbegin(), idle.rend(),
                               [&](const IdleHandle& h) { return h.route == m_route; });
      auto taken = same == idle.rend() ? idle.end() - 1 : same.base() - 1;
      CURL* curl = taken->curl;
      idle.erase(taken);
      return curl;
    });
    if (!m_curl) m_curl = curl_easy_init();
  }

  ~Lease() {
    if (!m_curl) return;
    // Back to its defaults (nothing points into this transfer any more); curl keeps its open
    // connections, TLS sessions and share.
    curl_easy_reset(m_curl);
    CURL* dropped = m_shared.idle.with_lock([&](std::vector<IdleHandle>& idle) -> CURL* {
      idle.push_back({m_curl, std::move(m_route)});
      if (idle.size() <= MAX_IDLE_HANDLES) return nullptr;
      CURL* oldest = idle.front().curl;
      idle.erase(idle.begin());
      return oldest;
    });
    if (dropped) curl_easy_cleanup(dropped);
  }

  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  CURL* get() const { return m_curl; }

 private:
  HttpClient::Shared& m_shared;
  std::string m_route;
  CURL* m_curl = nullptr;
};

// The request's header lines, as curl takes them.
class HeaderLines {
 public:
  Result<void> add_line(const std::string& line) {
    curl_slist* grown = curl_slist_append(m_list.get(), line.c_str());
    if (!grown) return Error("out of memory");
    (void)m_list.release();
    m_list.reset(grown);
    return {};
  }

  Result<void> add_header(const std::string& name, const std::string& value) {
    // A value with a line break would start a header of its own: nothing is sent.
    if (!is_valid_header_name(name) || !is_valid_header_value(value))
      return Error("invalid header " + name);
    // "Name;" is curl's form for a header with an empty value; "Name:" would remove it.
    return add_line(value.empty() ? name + ";" : name + ": " + value);
  }

  curl_slist* get() const { return m_list.get(); }

 private:
  std::unique_ptr<curl_slist, SlistFree> m_list;
};

// What every transfer is told whatever its method: where it goes, https only (its redirects
// too), the client's time-out, user agent and CA stores, and the callbacks that fill `transfer`.
void set_transfer_options(CURL* curl, const HttpRequest& request, const HttpClientConfig& config,
                          HttpClient::Shared& shared, Transfer& transfer, char* error_text) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_SHARE, shared.share);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(config.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, HttpClient::MAX_REDIRECTS);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, config.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  transfer.idempotent = request.method != HttpMethod::Post && request.method != HttpMethod::Patch;
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, before_sending);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  // A reply that announces a longer body is refused before any of it is read.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.body_limit));
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, use_client_cas);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &shared);
}

// The request's method, and its body where it has one.
Result<void> set_method_and_body(CURL* curl, const HttpRequest& request,
                                 HeaderLines& header_lines) {
  switch (request.method) {
    case HttpMethod::Get:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      break;
    case HttpMethod::Patch:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
      break;
    case HttpMethod::Delete:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }
  // POST and PATCH define a meaning for content, so they carry a length even when empty
  // (RFC 9110, section 8.6: https://www.rfc-editor.org/rfc/rfc9110#section-8.6).
  const bool sends_body = request.body || request.method == HttpMethod::Post ||
                          request.method == HttpMethod::Patch;
  if (sends_body) {
    static const std::string empty;
    const std::string& body = request.body ? *request.body : empty;
    if (request.method == HttpMethod::Get) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    // curl would otherwise label the body as a form.
    if (!has_header(request.headers, "Content-Type")) TRY(header_lines.add_line("Content-Type:"));
  }
  return {};
}

// The reply of a transfer that curl has performed, or why there is none.
Result<HttpResponse> transfer_result(CURL* curl, CURLcode code, Transfer& transfer,
                                     const char* error_text) {
  // No part of a reply past its limit is given out: it counts as no reply at all.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return Error(std::string(REPLY_TOO_LARGE));
  if (transfer.sink_failed) return Error("the reply's body could not be kept");
  if (char* effective = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    transfer.response.url = effective;
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
  }
  std::string message = error_text[0] ? std::string(error_text) : curl_easy_strerror(code);
  // A final reply whose head arrived: only its body failed. A redirect's head does not count,
  // since the failure then lies in following it.
  const long status = transfer.head_status;
  if (transfer.head_complete && status >= 200 && !(status >= 300 && status < 400)) {
    transfer.response.status = static_cast<int>(status);
    transfer.response.body_error = Error(std::move(message));
    return std::move(transfer.response);
  }
  return Error(std::move(message));
}

// The desktop resolver's proxy URL in libcurl's form: "" for none, nothing for a kind libcurl
// does not speak. GIO's "socks" stands for SOCKS 5 first, and GIO's SOCKS 5 hands the proxy the
// host's name, as libcurl's "socks5h" does.
std::optional<std::string> curl_proxy(std::string_view uri) {
  if (uri == platform::DIRECT_PROXY) return std::string();
  const std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string_view rest = uri.substr(colon);
  if (scheme == "socks" || scheme == "socks5") return "socks5h" + std::string(rest);
  if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a")
    return scheme + std::string(rest);
  return std::nullopt;
}

// The proxy as the log names it: without a user name or password.
std::string proxy_address(std::string_view proxy) {
  const std::size_t authority = proxy.find("://");
  if (authority == std::string_view::npos) return std::string(proxy);
  const std::size_t end = proxy.find_first_of("/?#", authority + 3);
  const std::size_t at = proxy.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(proxy);
  return std::string(proxy.substr(0, authority + 3)) + std::string(proxy.substr(at + 1));
}

// What a transfer through `proxy` tells of the proxy: a refusal or a demand for authentication
// is logged as it starts, and forgotten once the proxy serves a request again.
void note_proxy_outcome(CURL* curl, CURLcode code, const std::string& proxy,
                        HttpClient::Shared& shared, const char* error_text) {
  if (proxy.empty()) return;
  long connect_code = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  long socks_error = 0;
  curl_easy_getinfo(curl, CURLINFO_PROXY_ERROR, &socks_error);
  std::string why;
  if (connect_code == 407)
    why = "asks for authentication";
  else if (connect_code >= 300 || socks_error != CURLPX_OK)
    why = "refused the request";
  else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY)
    why = "could not be reached";
  const std::string address = proxy_address(proxy);
  const bool newly = shared.refusing_proxies.with_lock([&](std::set<std::string>& refusing) {
    if (why.empty()) {
      refusing.erase(address);
      return false;
    }
    return refusing.insert(address).second;
  });
  if (newly)
    report_failure("the proxy " + address + " " + why,
                   Error(error_text[0] ? std::string(error_text) : curl_easy_strerror(code)));
}

// One try of the request, through `proxy` (none when empty). `unreachable` tells that the proxy
// could not be reached, so nothing was sent.
Result<HttpResponse> perform(const HttpRequest& request, const std::string& proxy,
                             const HttpClientConfig& config, HttpClient::Shared& shared,
                             bool& unreachable) {
  HeaderLines header_lines;
  for (const auto& [name, value] : config.default_headers) TRY(header_lines.add_header(name, value));
  for (const auto& [name, value] : request.headers) TRY(header_lines.add_header(name, value));
  // Sent at once rather than after a "100 Continue" that some servers never send.
  TRY(header_lines.add_line("Expect:"));

  Lease lease(shared, request.url, proxy);
  CURL* curl = lease.get();
  if (!curl) return Error("libcurl: cannot create a request");
  Transfer transfer;
  transfer.curl = curl;
  transfer.body_limit = request.kind == ReplyKind::Download ? config.reply_limits.download
                                                            : config.reply_limits.api;
  if (request.body_limit) transfer.body_limit = std::min(transfer.body_limit, *request.body_limit);
  if (request.body_sink) transfer.sink = &request.body_sink;
  char error_text[CURL_ERROR_SIZE] = {};

  set_transfer_options(curl, request, config, shared, transfer, error_text);
  // An empty proxy is none, and no host is exempt: only the lookup decides, never the variables.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  TRY(set_method_and_body(curl, request, header_lines));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lines.get());

  CURLcode code = curl_easy_perform(curl);
  note_proxy_outcome(curl, code, proxy, shared, error_text);
  unreachable =
      !proxy.empty() && (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY);
  return transfer_result(curl, code, transfer, error_text);
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  }
  return std::nullopt;
}

HttpClient::HttpClient(HttpClientConfig config, std::unique_ptr<Shared> shared)
    : m_config(std::move(config)), m_shared(std::move(shared)) {}

HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientConfig config) {
  if (!is_valid_header_value(config.user_agent)) return Error("invalid user agent");
  for (const auto& [name, value] : config.default_headers) {
    if (!is_valid_header_name(name) || !is_valid_header_value(value))
      return Error("invalid default header " + name);
  }
  TRY(init_curl());
  auto shared = std::make_unique<Shared>();
  shared->cas = TRY(CaStores::create(config.system_cas ? *config.system_cas : curl_default_cas(),
                                     config.extra_ca_file));
  if (shared->cas->has_extra()) shared->extra_ca_hosts = config.extra_ca_hosts;
  shared->share = curl_share_init();
  if (!shared->share) return Error("libcurl: cannot create a share handle");
  // Connections are not shared: libcurl does not support sharing its connection cache between
  // threads that transfer at the same time. Each transfer handle keeps its own instead.
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(config), std::move(shared)));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  std::vector<std::string> proxies{std::string()};
  if (m_config.proxies) {
    auto found = m_config.proxies(request.url);
    m_shared->proxy_lookup.ignore_failure(found, "the desktop's proxy settings could not be read");
    if (!found)
      return Error("the desktop's proxy settings could not be read: " + found.error().message);
    proxies.clear();
    for (const std::string& proxy : *found) {
      if (auto usable = curl_proxy(proxy)) proxies.push_back(std::move(*usable));
    }
    if (proxies.empty()) return Error("no proxy of the desktop's settings can be used");
  }
  Result<HttpResponse> result = Error("no request was made");
  for (const std::string& proxy : proxies) {
    bool unreachable = false;
    result = perform(request, proxy, m_config, *m_shared, unreachable);
    // Nothing reached a proxy that cannot be reached: the next one may take the request.
    if (!unreachable) break;
  }
  return result;
}

}  // namespace mirval::remote
