/*
 * Decides where each address a web view tries to open ends up: kept in its window, saved through a
 * save dialog, or handed to the desktop's default handler. install_navigation_policy registers two
 * engine callbacks that parse the address and pass it to on_navigation_request or
 * on_new_window_request. Both test for a service file first, then for an in-app address that is
 * not a billing page, and send everything else to open_external_link. open_external_link sets
 * AppState's reload_pending when payment or billing is involved. save_link_as posts its modal
 * dialog to the event loop and hands the choice to WebViewState's on_save_link_chosen.
 */
#include "webview/navigation_policy.h"

#include <algorithm>

#include "common/failure.h"
#include "common/text.h"
#include "common/url.h"
#include "config/service_config.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/service_file_urls.h"
#include "webview/web_view_state.h"

namespace mirval::webview {
namespace {

// Exact, case-sensitive comparison with each entry; an empty list gives false.
bool is_in_list(const std::vector<std::string>& hosts, std::string_view host) {
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

// The window's current page shows billing: its path holds "billing" anywhere.
bool billing_shown(App& app) {
  // Unlike is_billing_url, the host is not checked and "billing" may sit inside a longer segment,
  // so "/billing-history" counts too.
  auto& windows = *app.platform().windows;
  if (!windows.exists("main")) return false;
  auto current = windows.current_url("main");
  if (!current) return false;
  auto url = parse_url(*current);
  return url && url->pathname().find("billing") != std::string::npos;
}

}  // namespace

// Example with domain "svc.test": "a.svc.test" has size 10 > 9, ends with the domain, and host[1]
// is '.', so it matches. "xsvc.test" and ".svc.test" both have size 9, which fails the strict size
// test.
bool is_on_domain(std::string_view host, std::string_view domain) {
  // Without this, an empty domain would match an empty host, and would match any host ending in
  // '.' through the suffix test.
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() + 1 && ends_with(host, domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool is_in_app_url(const config::ServiceConfig& service, const Url& url) {
  const std::string& scheme = url.scheme();
  // These schemes carry no host to check and stay in the window.
  if (scheme == "data" || scheme == "blob" || scheme == "about" || scheme == config::LOCAL_SCHEME)
    return true;
  if (scheme != "http" && scheme != "https") return false;
  // An http(s) address without a parsed host, or with an empty host name, is never in-app.
  if (!url.parsed_host()) return false;
  const std::string host = url.hostname();
  if (host.empty()) return false;
  // The domain match is dot-anchored through is_on_domain; the local host and the sign-in hosts
  // must match exactly.
  return is_on_domain(host, service.service_domain) || host == config::LOCAL_HOST ||
         is_in_list(service.sign_in_hosts, host);
}

bool is_in_app_url(App& app, const Url& url) { return is_in_app_url(service_config(app), url); }

bool is_billing_url(std::string_view web_host, const Url& url) {
  // Segments are compared whole, so "/x/billing/plan" matches and "/billing-help" does not. Opaque
  // paths are rejected before path_segments is read.
  if (!url.parsed_host() || url.hostname() != web_host || url.has_opaque_path()) return false;
  const auto& segments = url.path_segments();
  return std::find(segments.begin(), segments.end(), "billing") != segments.end();
}

bool is_billing_url(App& app, const Url& url) {
  return is_billing_url(service_addresses(app).web_host, url);
}

platform::NavigationDecision on_navigation_request(App& app, const std::string& label,
                                                   const Url& url) {
  platform::assert_ui_thread();
  // The service-file test comes first, so a file on the web host is saved, not loaded in the
  // window.
  if (is_service_file_url(app, url)) {
    save_link_as(app, label, url.href());
    return platform::NavigationDecision::Block;
  }
  // Billing pages on an in-app host are opened outside like any foreign address.
  if (is_in_app_url(app, url) && !is_billing_url(app, url))
    return platform::NavigationDecision::Allow;
  open_external_link(app, url);
  return platform::NavigationDecision::Block;
}

// No window is ever created. An in-app address loads in the requesting window itself, and nothing
// happens if that window is gone.
void on_new_window_request(App& app, const std::string& label, const Url& url) {
  platform::assert_ui_thread();
  if (is_service_file_url(app, url)) {
    save_link_as(app, label, url.href());
    return;
  }
  if (is_in_app_url(app, url) && !is_billing_url(app, url)) {
    auto& windows = *app.platform().windows;
    if (windows.exists(label))
      ignore_failure(windows.navigate(label, url.href()), "the window did not go to the link");
    return;
  }
  open_external_link(app, url);
}

void open_external_link(App& app, const Url& url) {
  platform::assert_ui_thread();
  const std::string& scheme = url.scheme();
  // Any other scheme returns without opening anything and without touching reload_pending.
  if (scheme != "tel" && scheme != "http" && scheme != "https" && scheme != "mailto") return;
  const auto& service = service_config(app);
  const bool payment = url.parsed_host() && is_in_list(service.payment_hosts, url.hostname());
  // There are three triggers: the target is a payment host (exact match), the main window's
  // current path contains "billing", or the target is a billing page. This code only stores the
  // flag.
  if (payment || billing_shown(app) || is_billing_url(app, url))
    app.state<AppState>()->reload_pending.store(true);
  // The opener hands the address to the desktop as one argument, never through a shell.
  ignore_failure(app.platform().opener->open_url(url.href()),
                 "the link was not opened in the browser");
}

void save_link_as(App& app, const std::string& label, std::string_view link) {
  auto url = parse_url(link);
  // A link that does not parse opens no dialog.
  if (!url) return;
  platform::SaveDialogSpec spec;
  spec.suggested_name = file_name_from_url(*url);
  spec.start_folder = app.platform().known_folders->downloads();
  // The dialog is modal: it must not run inside the engine's navigation callback.
  app.platform().event_loop->post([&app, label, spec, url = *url]() mutable {
    // The window may close between posting and running; the dialog then has no parent.
    if (app.platform().windows->exists(label)) spec.parent_label = label;
    auto chosen = app.dialogs().save_file(spec);
    auto state = app.try_state<WebViewState>();
    // Without WebViewState or its callback, the chosen path is dropped.
    if (state && state->on_save_link_chosen) state->on_save_link_chosen(url, std::move(chosen));
  });
}

void install_navigation_policy(App& app) {
  auto& navigation = *app.platform().navigation;
  navigation.on_navigation([&app](const platform::NavigationRequest& request) {
    auto url = parse_url(request.url);
    // An address the parser refuses can belong nowhere.
    if (!url) return platform::NavigationDecision::Block;
    return on_navigation_request(app, request.window_label, *url);
  });
  navigation.on_new_window([&app](const platform::NavigationRequest& request) {
    // An unparseable new-window address is ignored; there is no decision to return.
    if (auto url = parse_url(request.url)) on_new_window_request(app, request.window_label, *url);
  });
}

}  // namespace mirval::webview
