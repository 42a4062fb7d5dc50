/*
 * Records a find-bar open for a window and then fails if no window has that label; a failure
 * planned by the recorder comes first.
 */
#include "platform/headless/headless_find_in_page.h"

#include "platform/headless/headless_windows.h"
#include "platform/ui_thread.h"

namespace mirval::platform::headless {

Result<void> HeadlessFindInPage::open(std::string_view window_label) {
  assert_ui_thread();
  TRY(m_recorder.call("find.open", window_label));
  if (!m_windows.exists(window_label)) return Error("window not found");
  return {};
}

}  // namespace mirval::platform::headless
