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

std::optional<bool> boolean_setting(const char* schema_id, const char* path, const char* key) {
  GSettingsSchema* schema = lookup_schema(schema_id);
  if (!schema) return std::nullopt;
  const bool has_key = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  if (!has_key) return std::nullopt;
  auto settings =
      adopt(path ? g_settings_new_with_path(schema_id, path) : g_settings_new(schema_id));
  return g_settings_get_boolean(settings.get(), key) != FALSE;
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

  // GNOME's switches, the desktop's own counterpart of the toast setting: all banners, then the
  // program's own entry. Elsewhere the desktop offers none, and a reachable server is all we
  // know.
  ToastSetting setting() override {
    if (auto banners = boolean_setting("org.gnome.desktop.notifications", nullptr, "show-banners");
        banners && !*banners)
      return ToastSetting::DisabledForUser;
    const std::string path =
        "/org/gnome/desktop/notifications/application/" + m_identity.desktop_id.get() + "/";
    if (auto enabled =
            boolean_setting("org.gnome.desktop.notifications.application", path.c_str(), "enable");
        enabled && !*enabled)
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
  GtkIdentity& m_identity;
  GtkNotifier& m_notifier;
};

}  // namespace

std::unique_ptr<Toasts> make_gtk_toasts(GtkIdentity& identity, GtkNotifier& notifier) {
  return std::make_unique<GtkToasts>(identity, notifier);
}

}  // namespace mirval::platform::gtk
