#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_notifier.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

GSettingsSchema* lookup_schema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

// The settings holding `key`, or none where the desktop has no such schema or key.
GObjectPtr<GSettings> settings_with_key(const char* schema_id, const char* path, const char* key) {
  GSettingsSchema* schema = lookup_schema(schema_id);
  if (!schema) return nullptr;
  const bool has_key = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  if (!has_key) return nullptr;
  return adopt(path ? g_settings_new_with_path(schema_id, path) : g_settings_new(schema_id));
}

// GNOME keeps an application's switches under its canonical id: the desktop id in lower case,
// every character outside [a-z0-9-] written as "-" (as GNOME's notification settings do).
std::string canonical_app_id(std::string_view id) {
  std::string out;
  for (char c : id) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const bool kept =
        (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-';
    out += kept ? lower : '-';
  }
  return out;
}

// Clickable notifications: the notification service's "default" action is the click, and the
// server keeps them in its history until they are withdrawn.
class GtkToasts final : public Toasts {
 public:
  GtkToasts(GtkIdentity& identity, GtkNotifier& notifier)
      : m_identity(identity), m_notifier(notifier) {}

  Result<void> show(const ToastSpec& spec, std::function<void()> on_click) override {
    if (!on_click) on_click = [] {};
    return m_notifier.show(spec.title, spec.body, spec.logo_path, std::move(on_click));
  }

  Result<void> clear_history() override { return m_notifier.clear_all(); }

  // GNOME's switch for the program, the desktop's own counterpart of the toast setting.
  // Do Not Disturb ("show-banners" off, for all or for the program) only keeps banners from
  // popping up: notifications still arrive in the desktop's list, so it blocks nothing.
  // Elsewhere the desktop offers no switch, and a reachable server is all we know.
  ToastSetting setting() override {
    // Made once: the backend keeps its value current, where a new object each time would
    // subscribe to the desktop's changes and unsubscribe again at every page's check.
    const std::string id = canonical_app_id(m_identity.desktop_id.get());
    if (!m_switch_id || *m_switch_id != id) {
      m_switch_id = id;
      const std::string path = "/org/gnome/desktop/notifications/application/" + id + "/";
      m_switch = settings_with_key(SWITCH_SCHEMA, path.c_str(), SWITCH_KEY);
    }
    if (m_switch && !g_settings_get_boolean(m_switch.get(), SWITCH_KEY))
      return ToastSetting::DisabledForApplication;
    return m_notifier.server_reachable() ? ToastSetting::Enabled : ToastSetting::Unknown;
  }

  // The desktop's notification settings, where it has a panel for them; the command line is
  // split into an argument vector by GIO, never given to a shell.
  Result<void> open_settings() override {
    GError* raw = nullptr;
    auto app = adopt(g_app_info_create_from_commandline("gnome-control-center notifications",
                                                        nullptr, G_APP_INFO_CREATE_NONE, &raw));
    GErrorPtr error(raw);
    if (!app) return Error(error ? error->message : "no notification settings on this desktop");
    GError* launch_raw = nullptr;
    if (!g_app_info_launch(app.get(), nullptr, nullptr, &launch_raw)) {
      GErrorPtr launch_error(launch_raw);
      return Error(launch_error ? launch_error->message
                                : "no notification settings on this desktop");
    }
    return {};
  }

 private:
  static constexpr const char* SWITCH_SCHEMA = "org.gnome.desktop.notifications.application";
  static constexpr const char* SWITCH_KEY = "enable";

  GtkIdentity& m_identity;
  GtkNotifier& m_notifier;
  std::optional<std::string> m_switch_id;  // the id `m_switch` was made for
  GObjectPtr<GSettings> m_switch;          // the program's switch, where GNOME has one
};

}  // namespace

std::unique_ptr<Toasts> make_gtk_toasts(GtkIdentity& identity, GtkNotifier& notifier) {
  return std::make_unique<GtkToasts>(identity, notifier);
}

}  // namespace mirval::platform::gtk
