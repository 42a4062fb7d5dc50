#pragma once

#include <optional>

#include "platform/appearance.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkRGBA GdkRGBA;

namespace mirval::platform::gtk {

// The desktop's own light/dark choice: GTK_THEME's variant, then GNOME's colour scheme, then
// the name of the GTK theme. None when nothing says. Any thread.
std::optional<bool> desktop_prefers_dark();

// GTK 3 has one dark preference per process, not one per window: a window's Light or Dark sets
// it for all, System leaves it as it is. UI thread.
void apply_window_theme(WindowTheme theme);

// The window's own background, behind the web view while it paints. UI thread.
void set_window_background(GtkWidget* window, const GdkRGBA& color);

}  // namespace mirval::platform::gtk
