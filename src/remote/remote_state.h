#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/locked.h"
#include "remote/http_client.h"

namespace mirval::remote {

// The service-connection state.
struct RemoteState {
  std::string device_id;
  std::shared_ptr<HttpClient> client;
  Locked<std::optional<std::string>> token;
  // Wakes the device loop; keeps one pending wake.
  Wake wake;
  Locked<std::string> assistant_name{std::string("MIRVAL")};
  Locked<std::optional<std::string>> avatar_path;
  // Set once when the web view's stored data was wiped at start, so the token can be handed
  // back to the web app one time.
  std::atomic<bool> restore_pending{false};
};

}  // namespace mirval::remote
