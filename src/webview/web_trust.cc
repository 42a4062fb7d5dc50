/*
 * Decides which hosts belong to the service. When the configuration names an extra CA file,
 * install_web_trust hands that file to the platform's web trust together with a filter built from
 * those hosts.
 */
#include "webview/web_trust.h"

#include <string>

#include "common/url.h"
#include "config/service_config.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/navigation_policy.h"

namespace mirval::webview {
namespace {

bool is_host_of(std::string_view origin, std::string_view host) {
  // The origin string is parsed on every call; an unparseable or hostless origin matches nothing.
  auto url = parse_url(origin);
  return url && url->parsed_host() && url->hostname() == host;
}

}  // namespace

bool is_service_host(const config::ServiceConfig& service, std::string_view host) {
  // An empty host is never a service host, whatever the configured origins hold.
  if (host.empty()) return false;
  return is_on_domain(host, service.service_domain) || is_host_of(service.web_origin, host) ||
         is_host_of(service.signin_origin, host) || is_host_of(service.help_origin, host);
}

std::function<bool(std::string_view host)> service_host_filter(
    const config::ServiceConfig& service) {
  // The lambda holds its own copy of the configuration, so the filter stays usable after the
  // caller's reference goes.
  return [service](std::string_view host) { return is_service_host(service, host); };
}

Result<void> install_web_trust(App& app) {
  platform::assert_ui_thread();
  const config::ServiceConfig& service = service_config(app);
  if (!service.extra_ca_file) return {};
  auto trusted = app.platform().web_trust->trust_extra_cas(*service.extra_ca_file,
                                                           service_host_filter(service));
  // The prefix names the environment variable, so the failure points at the setting to change.
  if (!trusted) return Error("MIRVAL_EXTRA_CA: " + trusted.error().message);
  return {};
}

}  // namespace mirval::webview
