/*
 * Stands in for autostart: each change passes through the recorder, which may fail it, and the
 * enabled flag changes only after a successful call.
 */
#include "platform/headless/headless_autostart.h"

namespace mirval::platform::headless {

Result<void> HeadlessAutostart::enable(const std::vector<std::string>& args) {
  std::string joined;
  // Arguments are joined with single spaces; no arguments give empty text.
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  TRY(m_recorder.call("autostart.enable", joined));
  std::lock_guard lock(m_mutex);
  m_enabled = true;
  return {};
}

Result<void> HeadlessAutostart::disable() {
  TRY(m_recorder.call("autostart.disable"));
  std::lock_guard lock(m_mutex);
  m_enabled = false;
  return {};
}

Result<bool> HeadlessAutostart::is_enabled() {
  // A failure scripted for this name is returned in place of the flag.
  if (auto f = m_recorder.failure("autostart.is_enabled")) return *f;
  std::lock_guard lock(m_mutex);
  return m_enabled;
}

}  // namespace mirval::platform::headless
