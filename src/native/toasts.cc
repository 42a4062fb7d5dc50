#include "native/toasts.h"

#include "common/file_io.h"
#include "lib/app.h"
#include "lib/app_paths.h"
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

}  // namespace mirval::native
