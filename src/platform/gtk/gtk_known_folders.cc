/*
 * Resolves per-user folders on Linux. The XDG base directories come from their environment
 * variables, with defaults under $HOME. The desktop, documents, downloads and pictures folders
 * come through GLib. A lookup returns nullopt rather than a relative path when it finds no
 * absolute one; temp_dir returns GLib's value unchecked.
 */
#include <cstdlib>
#include <string>

#include <glib.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_factories.h"

namespace mirval::platform::gtk {
namespace {

// https://specifications.freedesktop.org/basedir-spec/latest/: a variable that is unset,
// empty or not an absolute path is ignored and the default under $HOME is used.
std::optional<std::string> base_dir(const char* variable, const char* fallback) {
  // Only an absolute value counts. With XDG_CONFIG_HOME empty or set to "cfg", and HOME=/home/a,
  // the result is /home/a/.config.
  if (const char* v = std::getenv(variable); v && v[0] == '/') return std::string(v);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return join_path(home, fallback);
  // With neither variable absolute, no folder is given rather than a path relative to the working
  // directory.
  return std::nullopt;
}

class GtkKnownFolders final : public KnownFolders {
 public:
  std::optional<std::string> roaming_app_data() override {
    return base_dir("XDG_CONFIG_HOME", ".config");
  }
  std::optional<std::string> local_app_data() override {
    return base_dir("XDG_DATA_HOME", ".local/share");
  }
  std::optional<std::string> cache() override { return base_dir("XDG_CACHE_HOME", ".cache"); }
  // The folders of xdg-user-dirs (https://www.freedesktop.org/wiki/Software/xdg-user-dirs/);
  // GLib reads user-dirs.dirs.
  std::optional<std::string> downloads() override { return user_folder(UserFolder::Downloads); }
  std::optional<std::string> user_folder(UserFolder which) override {
    // The initial value keeps kind defined should which hold a value no case names; such a value
    // looks up the download folder.
    GUserDirectory kind = G_USER_DIRECTORY_DOWNLOAD;
    switch (which) {
      case UserFolder::Desktop:
        kind = G_USER_DIRECTORY_DESKTOP;
        break;
      case UserFolder::Documents:
        kind = G_USER_DIRECTORY_DOCUMENTS;
        break;
      case UserFolder::Downloads:
        kind = G_USER_DIRECTORY_DOWNLOAD;
        break;
      case UserFolder::Pictures:
        kind = G_USER_DIRECTORY_PICTURES;
        break;
    }
    const char* dir = g_get_user_special_dir(kind);
    // g_get_user_special_dir can return null for a folder that is not configured; that, and a
    // non-absolute value, become nullopt.
    if (dir && dir[0] == '/') return std::string(dir);
    return std::nullopt;
  }
  std::string temp_dir() override { return g_get_tmp_dir(); }
};

}  // namespace

std::unique_ptr<KnownFolders> make_gtk_known_folders() {
  return std::make_unique<GtkKnownFolders>();
}

}  // namespace mirval::platform::gtk
