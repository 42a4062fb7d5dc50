/*
 * Stores the one permission handler under a mutex; request() copies it out under the lock and
 * calls it unlocked, so the handler itself may register a new handler without deadlocking.
 */
#include "platform/headless/headless_web_permissions.h"

namespace mirval::platform::headless {

void HeadlessWebPermissions::on_permission_request(
    std::function<PermissionDecision(const PermissionRequest&)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

PermissionDecision HeadlessWebPermissions::request(const PermissionRequest& request) {
  std::function<PermissionDecision(const PermissionRequest&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
  }
  return handler ? handler(request) : PermissionDecision::Default;
}

}  // namespace mirval::platform::headless
