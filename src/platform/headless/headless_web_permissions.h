/*
 * Lets a test play the page's side of permission prompts: the program registers its handler
 * through on_permission_request, and request() passes a PermissionRequest to it and returns the
 * program's decision.
 */
#pragma once

#include <functional>
#include <mutex>

#include "platform/headless/recorder.h"
#include "platform/web_permissions.h"

namespace mirval::platform::headless {

class HeadlessWebPermissions final : public WebPermissions {
 public:
  explicit HeadlessWebPermissions(Recorder& recorder) : m_recorder(recorder) {}
  void on_permission_request(
      std::function<PermissionDecision(const PermissionRequest&)> handler) override;
  // Default when no handler is registered.
  PermissionDecision request(const PermissionRequest& request);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  // Empty until on_permission_request is called; a later call replaces the earlier handler.
  std::function<PermissionDecision(const PermissionRequest&)> m_handler;
};

}  // namespace mirval::platform::headless
