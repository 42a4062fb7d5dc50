/*
 * Builds the HTTP client settings shared by the version check and the installer download. The user
 * agent comes from the running version, and the extra CA file, its host filter and the proxies
 * come from the service and desktop configuration.
 */
#include "update/update_client.h"

#include "config/embedded_config.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "remote/api_client.h"
#include "webview/web_trust.h"

namespace mirval::update {

remote::HttpClientConfig update_client_config(App& app, std::chrono::seconds timeout) {
  remote::HttpClientConfig config;
  config.user_agent = "MirvalDesktop/" + app.config().identity.version;
  config.timeout = timeout;
  config.extra_ca_file = service_config(app).extra_ca_file;
  config.extra_ca_hosts = webview::service_host_filter(service_config(app));
  config.proxies = remote::desktop_proxies(app);
  return config;
}

}  // namespace mirval::update
