#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mirval::platform {

enum class PermissionKind {
  Microphone,
  Camera,
  Geolocation,
  Notifications,
  ClipboardRead,
  Midi,
  MediaKeySystem,
  PointerLock,
  WebsiteData,
  Other,
};

// Default leaves the request to the engine's own rule.
enum class PermissionDecision { Allow, Deny, Default };

struct PermissionRequest {
  std::string window_label;
  // The URL of the document committed in the asking web view.
  std::string page_url;
  // What the page asks for; one request may ask for several (microphone and camera together).
  std::vector<PermissionKind> kinds;
};

// Permission requests of the pages in every app window.
class WebPermissions {
 public:
  virtual ~WebPermissions() = default;
  // Once, at start-up. UI thread. The request waits for the answer, and the handler may hold
  // the UI thread in a modal question meanwhile.
  virtual void on_permission_request(
      std::function<PermissionDecision(const PermissionRequest& request)> handler) = 0;
};

}  // namespace mirval::platform
