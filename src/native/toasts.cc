#include "native/toasts.h"

#include "common/file_io.h"
#include "common/number.h"
#include "lib/app.h"
#include "lib/app_paths.h"
#include "lib/tray_texts.h"
#include "platform/platform.h"
#include "webview/app_windows.h"

namespace mirval::native {

std::optional<std::string> toast_icon_path(App& app) {
  if (!app.platform().known_folders->local_app_data()) return std::nullopt;
  const std::string dir = app_data_dir(app);
  const std::string path = join_path(dir, "icon.png");
  if (!path_exists(path)) {
    (void)create_dirs(dir);
    (void)write_file_atomic(path, webview::app_icon());
  }
  return path;
}

void set_unread_count(App& app, std::int64_t count) {
  std::string tooltip = "MIRVAL";
  if (count > 0) {
    tooltip += " \u2014 " + format_integer(count) + " ";
    tooltip += tray_texts(app).unread_word;
  }
  (void)app.platform().tray->set_tooltip(tooltip);
  // FIXME: the taskbar badge.
}

// FIXME: clear the notification history once the platform layer offers it.
void clear_toasts(App&) {}

}  // namespace mirval::native
