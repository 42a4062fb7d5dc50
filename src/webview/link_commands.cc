/*
 * Checks an address from a page before it leaves the program. Any http or https address goes to
 * open_external_link, while open_site_url takes only https addresses on the service domain and
 * returns the platform opener's failure.
 */
#include "webview/link_commands.h"

#include "common/url.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/navigation_policy.h"

namespace mirval::webview {

Result<json> open_external_url(App& app, std::string url) {
  platform::assert_ui_thread();
  auto parsed = TRY(parse_url(url));
  if (parsed.scheme() != "http" && parsed.scheme() != "https") return Error("blocked url");
  open_external_link(app, parsed);
  return json(nullptr);
}

Result<json> open_site_url(App& app, std::string url) {
  platform::assert_ui_thread();
  auto parsed = TRY(parse_url(url));
  if (parsed.scheme() != "https") return Error("blocked url");
  // An address without a host is refused before its hostname is compared with the service domain.
  if (!parsed.parsed_host() || !is_on_domain(parsed.hostname(), service_config(app).service_domain))
    return Error("blocked url");
  TRY(app.platform().opener->open_url(parsed.href()));
  return json(nullptr);
}

}  // namespace mirval::webview
