/*
 * Declares compiled-in PNG icon data as extern byte arrays paired with their lengths, and exposes
 * them as string_views that point into those arrays without copying. The arrays have static
 * storage, so the views stay valid for the whole run.
 */
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Files of the repository compiled into the program.
namespace mirval::embedded {

extern const unsigned char app_icon_png[];
extern const std::size_t app_icon_png_size;
extern const unsigned char app_icon_small_png[];
extern const std::size_t app_icon_small_png_size;
extern const unsigned char app_icon_16_png[];
extern const std::size_t app_icon_16_png_size;
extern const unsigned char app_icon_48_png[];
extern const std::size_t app_icon_48_png_size;
extern const unsigned char app_icon_64_png[];
extern const std::size_t app_icon_64_png_size;
extern const unsigned char app_icon_128_png[];
extern const std::size_t app_icon_128_png_size;
extern const unsigned char app_icon_256_png[];
extern const std::size_t app_icon_256_png_size;

// The single full-size icon; the same bytes come last in app_icon_set.
inline std::string_view app_icon() {
  return {reinterpret_cast<const char*>(app_icon_png), app_icon_png_size};
}

// The application icon in every size of the icon set (16 to 512 pixels square), smallest first.
inline std::vector<std::string_view> app_icon_set() {
  // string_view is char-based, so the unsigned bytes are reinterpreted in place rather than
  // converted.
  auto view = [](const unsigned char* bytes, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
  };
  // The order is fixed by hand and must stay ascending: small sits between the 16 and 48 images,
  // and the full-size image closes the list.
  return {view(app_icon_16_png, app_icon_16_png_size),
          view(app_icon_small_png, app_icon_small_png_size),
          view(app_icon_48_png, app_icon_48_png_size),
          view(app_icon_64_png, app_icon_64_png_size),
          view(app_icon_128_png, app_icon_128_png_size),
          view(app_icon_256_png, app_icon_256_png_size),
          view(app_icon_png, app_icon_png_size)};
}

}  // namespace mirval::embedded
