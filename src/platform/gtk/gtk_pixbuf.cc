#include "platform/gtk/gtk_pixbuf.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace mirval::platform::gtk {

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_png(const std::string& png) {
  auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return Error("PNG pictures cannot be read");
  GError* raw = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &raw);
  // The loader must be closed in every case; its first error is the one that counts.
  GError* close_raw = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), raw ? nullptr : &close_raw);
  GErrorPtr error(raw ? raw : close_raw);
  if (!written || !closed) return Error("not a PNG picture");
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return Error("not a PNG picture");
  return retain(pixbuf);
}

}  // namespace mirval::platform::gtk
