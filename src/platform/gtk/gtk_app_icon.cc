#include "platform/gtk/gtk_app_icon.h"

#include "common/failure.h"
#include "common/file_io.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_pixbuf.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <glib.h>

namespace mirval::platform::gtk {

std::string user_icons_dir() { return join_path(g_get_user_data_dir(), "icons"); }

Result<void> install_app_icon(const std::vector<std::string>& pngs, const std::string& name) {
  const std::string theme_dir = join_path(user_icons_dir(), "hicolor");
  Result<void> outcome;
  bool wrote = false;
  for (const auto& png : pngs) {
    // Only the header is read: this runs at every start, and the files are there after the first.
    auto dimensions = png_size(png);
    if (!dimensions || dimensions->first != dimensions->second) continue;
    const std::string size = std::to_string(dimensions->first);
    const std::string dir = join_path(theme_dir, size + "x" + size + "/apps");
    const std::string path = join_path(dir, name + ".png");
    if (path_exists(path)) continue;
    auto written = create_dirs(dir);
    if (written) written = write_file_atomic(path, png, 0644);
    if (written)
      wrote = true;
    else if (outcome)
      outcome = written;
  }
  // Running desktops read a theme's folders once and look again only when the theme's own
  // folder changes, which a file added to a size folder that existed already does not do.
  if (wrote) (void)::utimensat(AT_FDCWD, theme_dir.c_str(), nullptr, 0);
  return outcome;
}

std::optional<std::string> entry_icon(const GtkIdentity& identity, bool packaged) {
  if (identity.icons.empty()) return std::nullopt;
  std::string name = identity.desktop_id.get();
  if (packaged) return name;
  ignore_failure(install_app_icon(identity.icons, name), "the application icon was not installed");
  return name;
}

}  // namespace mirval::platform::gtk
