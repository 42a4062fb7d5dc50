#include "platform/gtk/gtk_appearance.h"

#include <cstdlib>
#include <string>

#include "common/text.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {
namespace {

std::optional<std::string> gsettings_string(const char* schema_id, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  if (!schema) return std::nullopt;
  const bool has_key = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  if (!has_key) return std::nullopt;
  auto settings = adopt(g_settings_new(schema_id));
  GCharPtr value(g_settings_get_string(settings.get(), key));
  return std::string(value ? value.get() : "");
}

void set_prefer_dark(bool dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // Every set, even of the value in force, makes GTK load its whole theme again on the UI thread
  // (the bulk of the program's own start-up work), so only a change is set.
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if ((current != FALSE) == dark) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

class GtkAppearance final : public Appearance {
 public:
  bool system_prefers_dark() override { return desktop_prefers_dark().value_or(false); }
  void set_app_theme(WindowTheme theme) override {
    assert_ui_thread();
    set_prefer_dark(theme == WindowTheme::Dark ||
                    (theme == WindowTheme::System && system_prefers_dark()));
  }
  double text_scale() override {
    assert_ui_thread();
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return 1.0;
    // Xft/DPI in 1024ths of a dot per inch, 96 being a text scale of 1; -1 when unset.
    gint dpi = -1;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    return dpi > 0 ? dpi / (96.0 * 1024.0) : 1.0;
  }
};

}  // namespace

std::optional<bool> desktop_prefers_dark() {
  if (const char* theme = std::getenv("GTK_THEME"); theme && *theme) {
    const std::string lower = ascii_lower(theme);
    return ends_with(lower, ":dark") || ends_with(lower, "-dark");
  }
  if (auto scheme = gsettings_string("org.gnome.desktop.interface", "color-scheme")) {
    if (*scheme == "prefer-dark") return true;
    if (*scheme == "prefer-light") return false;
  }
  if (auto name = gsettings_string("org.gnome.desktop.interface", "gtk-theme");
      name && !name->empty())
    return ends_with(ascii_lower(*name), "-dark");
  return std::nullopt;
}

void apply_window_theme(WindowTheme theme) {
  if (theme == WindowTheme::System) return;
  set_prefer_dark(theme == WindowTheme::Dark);
}

void set_window_background(GtkWidget* window, const GdkRGBA& color) {
  // The colour goes through GDK's own printer, so no caller's text reaches the CSS.
  GCharPtr rgba(gdk_rgba_to_string(&color));
  const std::string css =
      std::string("window.mirval-app, window.mirval-app > box { background-color: ") + rgba.get() +
      "; }";
  auto provider = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  gtk_style_context_add_class(style, "mirval-app");
  // One provider per window: a new colour replaces the last one.
  auto* old = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), "mirval-bg"));
  if (old) gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(old));
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(window), "mirval-bg", provider.release(), g_object_unref);
}

std::unique_ptr<Appearance> make_gtk_appearance() { return std::make_unique<GtkAppearance>(); }

}  // namespace mirval::platform::gtk
