#include "platform/gtk/gtk_pixbuf.h"

#include <algorithm>
#include <mutex>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace mirval::platform::gtk {
namespace {

struct SizeWatch {
  int max_side = 0;
  int width = 0;
  int height = 0;
};

// The loader names the picture's size once its header is read, before any pixel is decoded.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) noexcept {
  auto* watch = static_cast<SizeWatch*>(data);
  watch->width = width;
  watch->height = height;
  const int side = std::max(width, height);
  if (watch->max_side <= 0 || side <= watch->max_side) return;
  const double scale = static_cast<double>(watch->max_side) / side;
  gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale + 0.5)),
                             std::max(1, static_cast<int>(height * scale + 0.5)));
}

GObjectPtr<GdkPixbufLoader> png_loader(SizeWatch& watch) {
  auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (loader) g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &watch);
  return loader;
}

// The last picture decoded, for as long as anything holds it: the main window, the tray and the
// tray's item each ask for the program's icon and share one picture instead of three decodes.
class LastDecoded {
 public:
  LastDecoded() { g_weak_ref_init(&m_pixbuf, nullptr); }
  ~LastDecoded() { g_weak_ref_clear(&m_pixbuf); }

  GObjectPtr<GdkPixbuf> find(const std::string& png, int max_side) {
    std::lock_guard lock(m_mutex);
    if (max_side != m_max_side || png != m_png) return nullptr;
    return adopt(static_cast<GdkPixbuf*>(g_weak_ref_get(&m_pixbuf)));
  }

  void keep(const std::string& png, int max_side, GdkPixbuf* pixbuf) {
    std::lock_guard lock(m_mutex);
    m_png = png;
    m_max_side = max_side;
    g_weak_ref_set(&m_pixbuf, pixbuf);
  }

 private:
  std::mutex m_mutex;
  std::string m_png;
  int m_max_side = 0;
  GWeakRef m_pixbuf;
};

LastDecoded& last_decoded() {
  static LastDecoded last;
  return last;
}

}  // namespace

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_png(const std::string& png, int max_side) {
  if (auto held = last_decoded().find(png, max_side)) return held;
  SizeWatch watch{max_side};
  auto loader = png_loader(watch);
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
  last_decoded().keep(png, max_side, pixbuf);
  return retain(pixbuf);
}

GObjectPtr<GdkPixbuf> with_badge(GdkPixbuf* icon, GdkPixbuf* badge) {
  auto marked = adopt(gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0));
  const int width = gdk_pixbuf_get_width(marked.get());
  const int height = gdk_pixbuf_get_height(marked.get());
  const int size = std::max(1, std::min(width, height) / 2);
  const double scale_x = static_cast<double>(size) / gdk_pixbuf_get_width(badge);
  const double scale_y = static_cast<double>(size) / gdk_pixbuf_get_height(badge);
  gdk_pixbuf_composite(badge, marked.get(), width - size, height - size, size, size, width - size,
                       height - size, scale_x, scale_y, GDK_INTERP_BILINEAR, 255);
  return marked;
}

Result<std::pair<int, int>> png_size(const std::string& png) {
  SizeWatch watch;
  auto loader = png_loader(watch);
  if (!loader) return Error("PNG pictures cannot be read");
  // The signature and the header chunk come first; a little more than them is enough.
  constexpr std::size_t HEADER_BYTES = 64;
  GError* raw = nullptr;
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                              std::min(png.size(), HEADER_BYTES), &raw);
  GErrorPtr error(raw);
  // Closed early on purpose: the loader's complaint that the picture is cut short means nothing.
  GError* close_raw = nullptr;
  (void)gdk_pixbuf_loader_close(loader.get(), &close_raw);
  GErrorPtr close_error(close_raw);
  if (!written || watch.width <= 0 || watch.height <= 0) return Error("not a PNG picture");
  return std::pair{watch.width, watch.height};
}

}  // namespace mirval::platform::gtk
