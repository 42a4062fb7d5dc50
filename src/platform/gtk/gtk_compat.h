#pragma once

// Every difference between GTK 3 and WebKitGTK versions the backend meets, in one place.

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the backend needs WebKitGTK 2.40 or later (script messages with reply)"
#endif

namespace mirval::platform::gtk::compat {

// Runs a script in the top frame's main world without waiting for its value.
inline void evaluate_script(WebKitWebView* view, const char* script, gssize length) {
  webkit_web_view_evaluate_javascript(view, script, length, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// The 4.x API takes a download's destination as a file URI; the 6.0 API takes a path.
inline void download_set_destination(WebKitDownload* download, const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

// Turns one of the engine's runtime features on or off by its identifier; false when this
// engine has no feature of that name. The list is WebKitGTK 2.42's.
inline bool set_engine_feature(WebKitSettings* settings, const char* identifier, bool enabled) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) != 0) continue;
    webkit_settings_set_feature_enabled(settings, feature, enabled);
    found = true;
  }
  webkit_feature_list_unref(features);
  return found;
#else
  (void)settings;
  (void)identifier;
  (void)enabled;
  return false;
#endif
}

// GtkStatusIcon is deprecated since GTK 3.14 but remains the tray icon GTK 3 itself offers
// (XEmbed system trays); the wrappers keep the deprecation notes in one place.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
inline GtkStatusIcon* status_icon_new() { return gtk_status_icon_new(); }
inline void status_icon_set_pixbuf(GtkStatusIcon* icon, GdkPixbuf* pixbuf) {
  gtk_status_icon_set_from_pixbuf(icon, pixbuf);
}
inline void status_icon_set_tooltip(GtkStatusIcon* icon, const char* text) {
  gtk_status_icon_set_tooltip_text(icon, text);
}
inline void status_icon_set_title(GtkStatusIcon* icon, const char* text) {
  gtk_status_icon_set_title(icon, text);
}
inline void status_icon_set_name(GtkStatusIcon* icon, const char* name) {
  gtk_status_icon_set_name(icon, name);
}
inline void status_icon_set_visible(GtkStatusIcon* icon, bool visible) {
  gtk_status_icon_set_visible(icon, visible);
}
inline bool status_icon_get_visible(GtkStatusIcon* icon) {
  return gtk_status_icon_get_visible(icon);
}
inline bool status_icon_is_embedded(GtkStatusIcon* icon) {
  return gtk_status_icon_is_embedded(icon);
}
inline void status_icon_popup_menu(GtkStatusIcon* icon, GtkMenu* menu, guint button, guint32 time) {
  gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace mirval::platform::gtk::compat
