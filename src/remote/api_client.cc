/*
 * Sends the program's authenticated requests to the service's web origin and turns the replies
 * into JSON. Each request goes through send_with_token, which takes the held session token and the
 * shared HTTP client from RemoteState and sends nothing when either is missing. The JSON helpers
 * go through authenticated: on a 401 from the service's origin, it forgets that same token,
 * removes its file and asks the user to sign in again. The token and its file change only under
 * the token's lock.
 */
#include "remote/api_client.h"

#include "common/failure.h"
#include "common/file_io.h"
#include "common/text.h"
#include "common/url.h"
#include "config/embedded_config.h"
#include "config/service_config.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "remote/remote_state.h"
#include "remote/session_token.h"
#include "webview/web_trust.h"

namespace mirval::remote {
namespace {

constexpr std::chrono::seconds SERVICE_TIMEOUT{30};

struct Sent {
  // The token the request carried, to tell a 401 for it from one for an older token.
  std::string token;
  Result<HttpResponse> response;
};

// None when no token is held: then nothing is sent.
std::optional<Sent> send_with_token(App& app, HttpMethod method, std::string_view path,
                                    const std::optional<json>& body) {
  auto state = app.state<RemoteState>();
  std::shared_ptr<HttpClient> client = state->http_client;
  // Read once: the same copy goes into the header and into Sent, so a token replaced during the
  // request is not the one compared afterwards.
  std::optional<std::string> token = state->token.get();
  if (!token || !client) return std::nullopt;

  HttpRequest request;
  request.method = method;
  request.url = service_config(app).web_origin + std::string(path);
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = dump_json(*body);
  }
  Result<HttpResponse> response = client->send(request);
  // A failed send still yields Sent, with the error in `response`, so callers check both the
  // optional and the result.
  return Sent{std::move(*token), std::move(response)};
}

// Any 2xx counts, so a 204 passes too; its empty body then fails parsing in authenticated but
// becomes null JSON in api_request.
bool is_success(int status) { return status >= 200 && status <= 299; }

bool from_service_origin(App& app, const HttpResponse& response) {
  auto replied = parse_url(response.url);
  auto service = parse_url(service_config(app).web_origin);
  // Both URLs must parse and their origins must match; a reply URL that cannot be parsed counts as
  // another origin.
  return replied && service && replied->origin() == service->origin();
}

// Forgets the token only while it is still `sent`; true when it did.
bool sign_out_if_held(App& app, const std::string& sent) {
  auto state = app.state<RemoteState>();
  return state->token.with_lock([&](std::optional<std::string>& held) {
    // Another thread may already have signed out or stored a new token; then `held` differs from
    // `sent` and nothing is removed.
    if (!held || *held != sent) return false;
    held.reset();
    // Deleted under the lock, so a new token stored right after cannot lose its file to this
    // sign-out.
    ignore_failure(remove_file_if_present(token_path(app)), "the session token was not removed");
    return true;
  });
}

std::optional<json> authenticated(App& app, HttpMethod method, std::string_view path,
                                  const std::optional<json>& body) {
  auto sent = send_with_token(app, method, path, body);
  if (!sent || !sent->response) return std::nullopt;
  const HttpResponse& response = *sent->response;
  // The notice shows only when this call removed the token itself, so several 401s for one token
  // notify once.
  if (response.status == 401) {
    // The token reaches no other origin than the service's (the client drops it when a redirect
    // changes the host), so another origin's 401 says nothing about the session.
    if (from_service_origin(app, response) && sign_out_if_held(app, sent->token))
      notify_sign_in_required(app);
    return std::nullopt;
  }
  // A non-2xx status or a body that could not be read gives none, as does a body that is not JSON.
  if (!is_success(response.status) || response.body_error) return std::nullopt;
  auto parsed = parse_json(response.body);
  if (!parsed) return std::nullopt;
  return parsed.release_value();
}

}  // namespace

HttpClientConfig service_client_config(const config::AppIdentity& identity,
                                       const config::ServiceConfig& service) {
  HttpClientConfig config;
  config.user_agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) MirvalDesktop/" + identity.version;
  config.default_headers.emplace_back("X-Mirval-App", "windows");
  // The version goes into the user agent as it stands, but its own header is added only when it is
  // a valid header value.
  if (is_valid_header_value(identity.version))
    config.default_headers.emplace_back("X-Mirval-App-Version", identity.version);
  config.timeout = SERVICE_TIMEOUT;
  config.extra_ca_file = service.extra_ca_file;
  config.extra_ca_hosts = webview::service_host_filter(service);
  return config;
}

ProxyLookup desktop_proxies(App& app) {
  // Captures the resolver's raw pointer, so the returned lookup relies on the platform's resolver
  // outliving it.
  return [resolver = app.platform().proxy_resolver.get()](const std::string& url) {
    return resolver->proxies_for(url);
  };
}

std::optional<json> api_request(App& app, std::string_view method, std::string_view path,
                                const std::optional<json>& body) {
  // Any other method text, including unknown or lower-case ones, is sent as GET; for example,
  // "put" gives GET.
  HttpMethod chosen = HttpMethod::Get;
  if (method == "DELETE") chosen = HttpMethod::Delete;
  if (method == "PATCH") chosen = HttpMethod::Patch;
  if (method == "POST") chosen = HttpMethod::Post;
  auto sent = send_with_token(app, chosen, path, body);
  if (!sent || !sent->response) return std::nullopt;
  const HttpResponse& response = *sent->response;
  // Unlike authenticated, a 401 here signs nobody out; it only gives none.
  if (!is_success(response.status)) return std::nullopt;
  // A body that could not be read counts as empty; a 2xx reply never yields none.
  auto parsed = parse_json(response.body_error ? std::string() : lossy_utf8(response.body));
  // Text that is not JSON, such as an empty 204 body, gives null JSON.
  if (!parsed) return json(nullptr);
  return parsed.release_value();
}

std::optional<json> api_get_json(App& app, std::string_view path) {
  return authenticated(app, HttpMethod::Get, path, std::nullopt);
}

std::optional<json> api_post_json(App& app, std::string_view path, const json& body) {
  return authenticated(app, HttpMethod::Post, path, body);
}

std::optional<std::string> current_token(App& app) { return app.state<RemoteState>()->token.get(); }

void sign_out(App& app) {
  // Unlike sign_out_if_held, this forgets whatever token is held and deletes its file under the
  // same lock, so a token stored right after keeps its file.
  app.state<RemoteState>()->token.with_lock([&](std::optional<std::string>& held) {
    held.reset();
    ignore_failure(remove_file_if_present(token_path(app)), "the session token was not removed");
  });
}

std::string_view sign_in_notice_for_locale(std::string_view locale) {
  return texts_for_language(NOTICE_TEXTS_LANGUAGES, ui_language_for_locale(locale))
      .sign_in_required;
}

void notify_sign_in_required(App& app) {
  ignore_failure(app.platform().notices->show("MIRVAL", sign_in_notice_for_locale(ui_locale(app))),
                 "the sign-in notice was not shown");
}

std::string_view keyring_locked_notice_for_locale(std::string_view locale) {
  return texts_for_language(NOTICE_TEXTS_LANGUAGES, ui_language_for_locale(locale)).keyring_locked;
}

void notify_keyring_locked(App& app) {
  ignore_failure(
      app.platform().notices->show("MIRVAL", keyring_locked_notice_for_locale(ui_locale(app))),
      "the locked keyring notice was not shown");
}

}  // namespace mirval::remote
