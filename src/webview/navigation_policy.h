#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/navigation_policy.h"

namespace mirval {
class App;
class Url;
namespace config {
struct ServiceConfig;
}
}  // namespace mirval

namespace mirval::webview {

// Where an address belongs: in the app windows (the service's pages, the local pages, the
// outside sign-in pages), saved as a service file, or outside in the desktop's default handler.

// `host` is `domain` itself or has at least one label in front of "." and `domain`; both in
// their parsed (lower-case) form. Any thread.
bool is_on_domain(std::string_view host, std::string_view domain);

// data:, blob:, about: and the local origin's scheme; http and https on the service's domain or
// any subdomain of it, on the local origin's host or on one of the sign-in hosts. Hosts are
// compared in their parsed form, whole or dot-anchored, never by a bare suffix. Any thread.
bool is_in_app_url(const config::ServiceConfig& service, const Url& url);
bool is_in_app_url(App& app, const Url& url);

// A page of the web-app host with a path segment that is exactly "billing". Any thread.
bool is_billing_url(std::string_view web_host, const Url& url);
bool is_billing_url(App& app, const Url& url);

// The decision for a main-frame navigation of the main or an extra window. UI thread.
platform::NavigationDecision on_navigation_request(App& app, const std::string& label,
                                                   const Url& url);
// A page's request for a new window; the engine never opens one itself. UI thread.
void on_new_window_request(App& app, const std::string& label, const Url& url);

// Opens a tel:, http:, https: or mailto: address with the desktop's default handler (any other
// scheme opens nothing); a payment or billing page marks the main window for a reload at its
// next focus. UI thread.
void open_external_link(App& app, const Url& url);

// Asks where to save a service file (starting in Downloads, named after the link, modal to the
// window `label` when it exists) and hands the answer to WebViewState's on_save_link_chosen. The
// dialog is posted to the UI queue, so the caller does not wait for it. Any thread.
void save_link_as(App& app, const std::string& label, std::string_view link);

// Registers both handlers with the platform. Once, at start-up.
void install_navigation_policy(App& app);

}  // namespace mirval::webview
