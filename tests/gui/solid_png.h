/*
 * Encodes a width-by-height image filled with one colour as PNG bytes, by filling a GdkPixbuf with
 * alpha and saving it to memory.
 */
#pragma once

#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace mirval::testing {

// A PNG of one colour, `rgba` as 0xRRGGBBAA.
inline std::string solid_png(int width, int height, guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  // Copied out before the buffer is freed.
  std::string png(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

}  // namespace mirval::testing
