#pragma once

#include <functional>
#include <string_view>

#include "common/result.h"

namespace mirval {
class App;
namespace config {
struct ServiceConfig;
}
}  // namespace mirval

namespace mirval::webview {

// The hosts of the service: those of the web app, the sign-in pages and the help site, and the
// service domain with every subdomain of it. `host` in its parsed (lower-case) form; the outside
// sign-in providers are not the service's. Any thread.
bool is_service_host(const config::ServiceConfig& service, std::string_view host);

// `is_service_host` over a copy of these addresses of its own: the hosts that may present a
// certificate of the extra CAs, to the web views and to the HTTP clients alike. Any thread.
std::function<bool(std::string_view host)> service_host_filter(
    const config::ServiceConfig& service);

// Gives the web views the extra CAs of the configuration, for the service's hosts only; with
// none configured it leaves the system store alone. Fails, naming the variable, when the file
// cannot be used. UI thread, at start-up, before the first window loads.
Result<void> install_web_trust(App& app);

}  // namespace mirval::webview
