/*
 * Records URL and path opens; each path the recorder lets through is also resolved to its
 * canonical form and kept in call order.
 */
#include "platform/headless/headless_opener.h"

#include "common/file_io.h"

namespace mirval::platform::headless {

Result<void> HeadlessOpener::open_url(std::string_view url) {
  return m_recorder.call("opener.open_url", url);
}

Result<void> HeadlessOpener::open_path(std::string_view path) {
  TRY(m_recorder.call("opener.open_path", path));
  auto target = canonical_path(std::string(path));
  std::lock_guard lock(m_mutex);
  // A path that names nothing is stored as an empty string.
  m_opened.push_back(target ? *target : std::string());
  return {};
}

std::vector<std::string> HeadlessOpener::opened_targets() const {
  std::lock_guard lock(m_mutex);
  return m_opened;
}

}  // namespace mirval::platform::headless
