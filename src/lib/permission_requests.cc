/*
 * Decides the web engine's permission requests. Only microphone and geolocation requests from the
 * service's own pages get an answer here; every other request returns Default, which leaves the
 * choice to the engine. The microphone is allowed outright. Location uses the stored geo setting,
 * or asks the person once through a yes/no dialog and stores the answer. A request for several
 * kinds combines the per-kind decisions, and install_permission_handler registers that combined
 * decision as the platform's callback.
 */
#include "lib/permission_requests.h"

#include "common/url.h"
#include "config/service_config.h"
#include "files/approvals.h"
#include "lib/app.h"
#include "lib/app_state.h"
#include "lib/service_addresses.h"
#include "lib/settings.h"
#include "platform/platform.h"
#include "webview/navigation_policy.h"

namespace mirval {
namespace {

using platform::PermissionDecision;
using platform::PermissionKind;

// The stored answer, or the question once; the answer is kept even when it cannot be saved.
PermissionDecision decide_location(App& app) {
  auto state = app.state<AppState>();
  const auto stored = state->settings.with_lock([](Settings& s) { return s.geo; });
  // A stored true or false answers at once; an unset value falls through to the question.
  if (stored) return *stored ? PermissionDecision::Allow : PermissionDecision::Deny;

  const LocationPrompt prompt = location_prompt(files::prompt_language(app));
  // No lock is held while the person answers.
  const bool yes = files::ask_yes_no(app, std::string(prompt.text), std::string(prompt.title));
  // The lock is taken again only to store and save the answer; a failed save is not reported.
  state->settings.with_lock([&](Settings& s) {
    s.geo = yes;
    save_settings(app, s);
  });
  return yes ? PermissionDecision::Allow : PermissionDecision::Deny;
}

}  // namespace

bool is_service_page(const ServiceAddresses& service, const Url& url) {
  if (url.scheme() == config::LOCAL_SCHEME) {
    // Local pages must name the local host and carry no port number.
    return url.parsed_host() && url.hostname() == config::LOCAL_HOST && !url.port_number();
  }
  // Any other scheme, and hosts that are not domain names, are refused here.
  if (url.scheme() != "https" || url.host_kind() != HostKind::Domain) return false;
  const std::string host = url.hostname();
  // The web-app host must also match its configured port exactly.
  if (host == service.access.web_host) return url.port_number() == service.access.web_port;
  const std::string& domain = service.config.service_domain;
  // A subdomain, not the bare domain.
  return host != domain && webview::is_on_domain(host, domain);
}

LocationPrompt location_prompt(std::string_view language) {
  if (language == "pt")
    return {"MIRVAL \u2014 Localiza\u00e7\u00e3o",
            "A MIRVAL quer usar a sua localiza\u00e7\u00e3o para melhorar as respostas. "
            "Permitir?"};
  if (language == "es")
    return {"MIRVAL \u2014 Ubicaci\u00f3n",
            "MIRVAL quiere usar tu ubicaci\u00f3n para mejorar las respuestas. \u00bfPermitir?"};
  return {"MIRVAL \u2014 Location", "MIRVAL wants to use your location to improve answers. Allow?"};
}

PermissionDecision decide_permission(App& app, PermissionKind kind, std::string_view page_url) {
  if (kind != PermissionKind::Microphone && kind != PermissionKind::Geolocation)
    return PermissionDecision::Default;
  auto url = parse_url(page_url);
  if (!url || !is_service_page(service_addresses(app), *url)) return PermissionDecision::Default;
  // On these pages the microphone needs no question.
  if (kind == PermissionKind::Microphone) return PermissionDecision::Allow;
  return decide_location(app);
}

PermissionDecision decide_permission(App& app, const platform::PermissionRequest& request) {
  if (request.kinds.empty()) return PermissionDecision::Default;
  bool all_allowed = true;
  for (PermissionKind kind : request.kinds) {
    const PermissionDecision decision = decide_permission(app, kind, request.page_url);
    // One denial settles the whole request, and the remaining kinds are not evaluated, so no
    // location question follows it.
    if (decision == PermissionDecision::Deny) return PermissionDecision::Deny;
    if (decision != PermissionDecision::Allow) all_allowed = false;
  }
  // Example: microphone plus geolocation on a service page with geo stored as false gives Deny;
  // microphone plus camera gives Default, because camera is left to the engine.
  return all_allowed ? PermissionDecision::Allow : PermissionDecision::Default;
}

void install_permission_handler(App& app) {
  app.platform().web_permissions->on_permission_request(
      [&app](const platform::PermissionRequest& request) {
        // The callback captures app by reference, so app must outlive the platform's use of it.
        return decide_permission(app, request);
      });
}

}  // namespace mirval
