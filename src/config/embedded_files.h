#pragma once

#include <cstddef>
#include <string_view>

// Files of the repository compiled into the program.
namespace mirval::embedded {

extern const unsigned char app_icon_png[];
extern const std::size_t app_icon_png_size;
extern const unsigned char app_icon_small_png[];
extern const std::size_t app_icon_small_png_size;

inline std::string_view app_icon() {
  return {reinterpret_cast<const char*>(app_icon_png), app_icon_png_size};
}

}  // namespace mirval::embedded
