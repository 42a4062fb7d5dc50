/*
 * Records each text set and keeps the last one, unless the recorder fails the call, so a test can
 * read it back.
 */
#include "platform/headless/headless_clipboard.h"

#include "platform/ui_thread.h"

namespace mirval::platform::headless {

Result<void> HeadlessClipboard::set_text(std::string_view text) {
  assert_ui_thread();
  TRY(m_recorder.call("clipboard.set_text", text));
  std::lock_guard lock(m_mutex);
  m_text = std::string(text);
  return {};
}

std::optional<std::string> HeadlessClipboard::text() const {
  std::lock_guard lock(m_mutex);
  return m_text;
}

}  // namespace mirval::platform::headless
