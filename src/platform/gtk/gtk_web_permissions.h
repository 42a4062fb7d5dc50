#pragma once

#include <functional>
#include <string>

#include "platform/web_permissions.h"

typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace mirval::platform::gtk {

class GtkWebPermissions final : public WebPermissions {
 public:
  void on_permission_request(
      std::function<PermissionDecision(const PermissionRequest& request)> handler) override {
    m_handler = std::move(handler);
  }

  // Decides one request of a web view; false leaves it to the engine's own rule. UI thread.
  bool handle(const std::string& window_label, const std::string& page_url,
              WebKitPermissionRequest* request) const;

 private:
  std::function<PermissionDecision(const PermissionRequest&)> m_handler;
};

}  // namespace mirval::platform::gtk
