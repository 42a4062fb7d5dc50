#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_permissions.h"

namespace mirval {

class App;
class Url;
struct ServiceAddresses;

// The service's own pages, by the command grants' rule: the local origin, the web-app origin,
// or an https subdomain of the service's domain on the default or the web-app origin's port.
// Only they get the microphone and the location question. Any thread.
bool is_service_page(const ServiceAddresses& service, const Url& url);

struct LocationPrompt {
  std::string_view title;
  std::string_view text;
};

// The location question in a UI language (Portuguese for "pt" and "br", Spanish for "es",
// English otherwise).
LocationPrompt location_prompt(std::string_view language);

// The question for any other kind a service page asks for (camera, notifications, clipboard,
// and a general one for the rest), in a UI language.
LocationPrompt permission_prompt(platform::PermissionKind kind, std::string_view language);

// The answers given for the page loaded in each window; a window's answers go when it shows
// another page. UI thread.
class PageAnswers {
 public:
  std::optional<bool> find(const platform::PermissionRequest& request,
                           platform::PermissionKind kind);
  void keep(const platform::PermissionRequest& request, platform::PermissionKind kind, bool yes);

 private:
  struct Page {
    std::string url;
    std::map<platform::PermissionKind, bool> answers;
  };
  std::map<std::string, Page, std::less<>> m_pages;
};

// The decision for one kind: on the service's own pages the microphone is allowed, the location
// asked once (the answer kept in the settings), and every other kind asked with a yes/no
// question whose answer holds for this page load (`answers`); elsewhere everything is denied.
// UI thread; a question holds it until answered.
platform::PermissionDecision decide_permission(App& app, const platform::PermissionRequest& request,
                                               platform::PermissionKind kind, PageAnswers& answers);

// A request for several kinds is allowed only when each is, denied when any is.
platform::PermissionDecision decide_permission(App& app, const platform::PermissionRequest& request,
                                               PageAnswers& answers);

// Registers decide_permission with the platform. Once, at start-up.
void install_permission_handler(App& app);

}  // namespace mirval
