#include "platform/headless/headless_deep_links.h"

namespace mirval::platform::headless {

Result<void> HeadlessDeepLinks::register_scheme(std::string_view scheme) {
  return m_recorder.call("deep_links.register", scheme);
}

// As on the Linux desktop, links reach a running program only through the single-instance
// hand-over, so nothing here ever calls the handler.
void HeadlessDeepLinks::on_open_urls(std::function<void(const std::vector<std::string>&)>) {}

}  // namespace mirval::platform::headless
