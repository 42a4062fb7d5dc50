#pragma once

#include <string_view>

#include "platform/web_permissions.h"

namespace mirval {

class App;
class Url;
struct ServiceAddresses;

// The service's own pages: the local origin, or https on the web-app host or on a subdomain of
// the service's domain. Only they get the microphone and the location question. Any thread.
bool is_service_page(const ServiceAddresses& service, const Url& url);

struct LocationPrompt {
  std::string_view title;
  std::string_view text;
};

// The location question in the prompt language ("pt", "es", anything else English).
LocationPrompt location_prompt(std::string_view language);

// The decision for one kind: the microphone is allowed and the location asked once (the answer
// kept in the settings) on the service's own pages; everything else is the engine's. UI thread;
// the location question holds it until answered.
platform::PermissionDecision decide_permission(App& app, platform::PermissionKind kind,
                                               std::string_view page_url);

// A request for several kinds is allowed only when each is, denied when any is.
platform::PermissionDecision decide_permission(App& app,
                                               const platform::PermissionRequest& request);

// Registers decide_permission with the platform. Once, at start-up.
void install_permission_handler(App& app);

}  // namespace mirval
