#pragma once

#include <string>
#include <utility>

#include "common/result.h"
#include "platform/gtk/gtk_object.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace mirval::platform::gtk {

// The side a window or tray icon is kept at: what title bars, task switchers and panels draw,
// at twice the scale. A 512-pixel icon decoded is a mebibyte held for the whole run.
inline constexpr int KEPT_ICON_SIDE = 128;

// Decodes PNG bytes (window and tray icons). With `max_side`, a larger picture comes out scaled
// down to fit it, in proportion. Asked for the same picture again while the last one is still
// held, it gives that one: nobody draws into a picture it did not make. Any thread.
Result<GObjectPtr<GdkPixbuf>> pixbuf_from_png(const std::string& png, int max_side = 0);

// A copy of `icon` with `badge` scaled into its lower right quarter, where docks and panels put
// an unread count: window icons and tray icons carry the badge in their own pixels, since a
// separate overlay is drawn by few hosts, and by some under the icon.
GObjectPtr<GdkPixbuf> with_badge(GdkPixbuf* icon, GdkPixbuf* badge);

// The width and height a PNG declares, read from its header without decoding the picture.
Result<std::pair<int, int>> png_size(const std::string& png);

}  // namespace mirval::platform::gtk
