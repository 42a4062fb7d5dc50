/*
 * Clears what belonged to the session on the UI thread: the seen notification ids, the stored and
 * in-memory account language, and the three session windows, then raises on_session_closed for the
 * shell. Each step's failure is logged and ignored, so later steps still run.
 */
#include "remote/session_reset.h"

#include <array>
#include <string_view>

#include "common/failure.h"
#include "common/file_io.h"
#include "core/app.h"
#include "core/app_state.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/remote_state.h"
#include "remote/ui_language_sync.h"

namespace mirval::remote {

void close_session_windows(App& app) {
  platform::assert_ui_thread();
  // try_state skips this step when no AppState is registered.
  if (auto state = app.try_state<AppState>()) {
    state->seen_notification_ids.with_lock([](std::set<std::string>& ids) { ids.clear(); });
  }
  ignore_failure(remove_file_if_present(account_lang_path(app)),
                 "the account language was not removed");
  // The in-memory preference is reset too, not only the file.
  app.context().language_preference.set(std::nullopt);
  auto& windows = *app.platform().windows;
  for (std::string_view label : std::array<std::string_view, 3>{"approval", "limit", "update"}) {
    // Checked first, so a window that is not open is not logged as a failed close.
    if (windows.exists(label))
      ignore_failure(windows.close(label), "the " + std::string(label) + " window was not closed");
  }
  // Raised last, after the windows are closed; an unset callback is skipped.
  if (auto remote = app.try_state<RemoteState>(); remote && remote->on_session_closed)
    remote->on_session_closed();
}

}  // namespace mirval::remote
