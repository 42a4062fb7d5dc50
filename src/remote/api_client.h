#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "remote/http_client.h"

namespace mirval {
class App;
namespace config {
struct AppIdentity;
struct ServiceConfig;
}  // namespace config
}  // namespace mirval

namespace mirval::remote {

// The settings of the shared service client: the user agent with the program version, the two
// X-Mirval-App headers (the version left out when it is not a valid header value), 30 s for a
// whole request, and the extra CAs of the service addresses.
HttpClientConfig service_client_config(const config::AppIdentity& identity,
                                       const config::ServiceConfig& service);

// The desktop's proxy settings, through the platform, as every client of the program asks them.
ProxyLookup desktop_proxies(App& app);

// The service's JSON API: the web-app origin followed directly by `path`, the session token as
// bearer, nothing sent while no token is held. None means no usable reply came (no token, no
// connection, the time-out, a status outside 2xx); callers do not learn why. Blocks; run on the
// pool.

// `method` "DELETE", "PATCH" or "POST" (exact) selects that method, any other text GET. A 2xx
// reply yields its body as JSON: JSON null when the body is empty, not JSON or cannot be read
// (text that is not UTF-8 is read with U+FFFD). A 401 gets nothing special.
std::optional<json> api_request(App& app, std::string_view method, std::string_view path,
                                const std::optional<json>& body = std::nullopt);

// Like api_request, but a 2xx body that is not JSON (or not UTF-8, or unreadable) yields none,
// and a 401 signs out and shows the sign-in notice when the token held is still the one the
// request sent: a late 401 for an old token leaves a newer session alone.
std::optional<json> api_get_json(App& app, std::string_view path);
std::optional<json> api_post_json(App& app, std::string_view path, const json& body);

// A copy of the held token. Any thread.
std::optional<std::string> current_token(App& app);

// Forgets the token and deletes "token.bin" (a failure is ignored). Does not wake the device
// loop or reset the session. Any thread.
void sign_out(App& app);

// Shows "Open MIRVAL and sign in to continue." in the UI language; a failure is ignored. Any
// thread.
void notify_sign_in_required(App& app);
// The notice text in the language of `locale`: Portuguese for "pt" (Brazilian too), Spanish for
// "es", English otherwise.
std::string_view sign_in_notice_for_locale(std::string_view locale);

// Tells, in the UI language, that the saved session stayed sealed in a locked keyring and the
// user must sign in again; a failure is ignored. Any thread.
void notify_keyring_locked(App& app);
std::string_view keyring_locked_notice_for_locale(std::string_view locale);

}  // namespace mirval::remote
