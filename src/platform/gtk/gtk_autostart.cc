/*
 * Writes, removes and reads a desktop entry in the user's autostart folder, so the session starts
 * the program at login with the given arguments. enable builds the entry from the running
 * executable, the identity's product name and an icon chosen by the packaged callback. is_enabled
 * reads the same file back, treating a missing file as off. One mutex serialises all three calls
 * on the shared path.
 */
#include <functional>
#include <mutex>

#include <glib.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_app_icon.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// A desktop file in the user's autostart folder
// (https://specifications.freedesktop.org/autostart-spec/latest/).
class GtkAutostart final : public Autostart {
 public:
  GtkAutostart(GtkIdentity& identity, std::function<bool()> packaged)
      : m_identity(identity), m_packaged(std::move(packaged)) {}

  Result<void> enable(const std::vector<std::string>& args) override {
    std::lock_guard lock(m_mutex);
    // The running executable comes first and the caller's arguments follow, so Exec and TryExec
    // both name the same binary.
    std::vector<std::string> argv{TRY(self_executable())};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string main = "Desktop Entry";
    DesktopFile file;
    file.set_string(main, "Type", "Application");
    file.set_string(main, "Name", m_identity.product_name);
    file.set_string(main, "Exec", exec_line(argv));
    // Once the program is removed, the session skips the entry instead of failing at each login.
    file.set_string(main, "TryExec", argv.front());
    // An empty packaged callback counts as not packaged; when entry_icon gives nothing, no Icon
    // key is written.
    if (auto icon = entry_icon(m_identity, m_packaged && m_packaged()))
      file.set_string(main, "Icon", *icon);
    file.set_boolean(main, "Terminal", false);
    file.set_boolean(main, "X-GNOME-Autostart-enabled", true);
    return file.write(dir(), file_name());
  }

  Result<void> disable() override {
    std::lock_guard lock(m_mutex);
    return remove_file_if_present(join_path(dir(), file_name()));
  }

  Result<bool> is_enabled() override {
    std::lock_guard lock(m_mutex);
    const std::string path = join_path(dir(), file_name());
    auto file = g_key_file_new();
    GError* raw = nullptr;
    const bool loaded = g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &raw);
    GErrorPtr error(raw);
    if (!loaded) {
      g_key_file_free(file);
      // A missing file is the ordinary disabled state and returns false; any other read failure
      // becomes an error with GLib's message.
      if (error && error->domain == G_FILE_ERROR && error->code == G_FILE_ERROR_NOENT) return false;
      return Error(error ? error->message : "the autostart entry could not be read");
    }
    // "Hidden=true" means deleted, for the desktop and for us; GNOME's session turns an entry
    // off with "X-GNOME-Autostart-enabled=false" and starts nothing from it then.
    const bool hidden = g_key_file_get_boolean(file, "Desktop Entry", "Hidden", nullptr);
    GError* key_error = nullptr;
    const bool gnome_enabled =
        g_key_file_get_boolean(file, "Desktop Entry", "X-GNOME-Autostart-enabled", &key_error);
    // A missing or non-boolean X-GNOME-Autostart-enabled key sets key_error, so only an explicit
    // false turns the entry off: with the key absent, gnome_off is false and the entry counts as
    // enabled unless Hidden is true.
    const bool gnome_off = !key_error && !gnome_enabled;
    if (key_error) g_error_free(key_error);
    g_key_file_free(file);
    return !hidden && !gnome_off;
  }

 private:
  std::string dir() const { return join_path(g_get_user_config_dir(), "autostart"); }
  std::string file_name() const { return m_identity.desktop_id.get() + ".desktop"; }

  GtkIdentity& m_identity;
  std::function<bool()> m_packaged;
  std::mutex m_mutex;
};

}  // namespace

std::unique_ptr<Autostart> make_gtk_autostart(GtkIdentity& identity,
                                              std::function<bool()> packaged) {
  return std::make_unique<GtkAutostart>(identity, std::move(packaged));
}

}  // namespace mirval::platform::gtk
