/*
 * Shows a notice only as a recorded "notices.show title|body" call, returning whatever the
 * recorder returns.
 */
#include "platform/headless/headless_notices.h"

namespace mirval::platform::headless {

Result<void> HeadlessNotices::show(std::string_view title, std::string_view body) {
  return m_recorder.call("notices.show", std::string(title) + "|" + std::string(body));
}

}  // namespace mirval::platform::headless
