/*
 * Serves local-origin requests through the one handler the program registered, with a 404 answer
 * when there is none.
 */
#include "platform/headless/headless_local_origin.h"

namespace mirval::platform::headless {

void HeadlessLocalOrigin::on_request(std::function<LocalResponse(const std::string&)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

LocalResponse HeadlessLocalOrigin::request(const std::string& path) {
  // Copied under the lock and called without it, so a handler may replace itself.
  std::function<LocalResponse(const std::string&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
  }
  if (!handler) return LocalResponse{404, "text/plain", "no handler", {}};
  return handler(path);
}

}  // namespace mirval::platform::headless
