#include "platform/headless/headless_deep_links.h"

namespace mirval::platform::headless {

Result<void> HeadlessDeepLinks::register_scheme(std::string_view scheme) {
  return m_recorder.call("deep_links.register", scheme);
}

void HeadlessDeepLinks::on_open_urls(std::function<void(const std::vector<std::string>&)> h) {
  std::lock_guard lock(m_mutex);
  m_handlers.push_back(std::move(h));
}

void HeadlessDeepLinks::open_urls(const std::vector<std::string>& urls) {
  std::vector<std::function<void(const std::vector<std::string>&)>> handlers;
  {
    std::lock_guard lock(m_mutex);
    handlers = m_handlers;
  }
  for (auto& h : handlers) h(urls);
}

}  // namespace mirval::platform::headless
