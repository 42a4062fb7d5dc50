/*
 * Maps an unread count to one of ten PNG pictures linked into the program as byte arrays with
 * separate size constants. badge_image wraps each array in a string_view once, on its first call.
 * It returns views into that static table, so callers get no copy and the bytes stay valid for the
 * whole run.
 */
#include "native/badge_images.h"

#include <cstddef>

// The pictures of icons/badges, embedded at build time; tools/make_badges.py draws them.
namespace mirval::embedded {
extern const unsigned char badge_1_png[];
extern const std::size_t badge_1_png_size;
extern const unsigned char badge_2_png[];
extern const std::size_t badge_2_png_size;
extern const unsigned char badge_3_png[];
extern const std::size_t badge_3_png_size;
extern const unsigned char badge_4_png[];
extern const std::size_t badge_4_png_size;
extern const unsigned char badge_5_png[];
extern const std::size_t badge_5_png_size;
extern const unsigned char badge_6_png[];
extern const std::size_t badge_6_png_size;
extern const unsigned char badge_7_png[];
extern const std::size_t badge_7_png_size;
extern const unsigned char badge_8_png[];
extern const std::size_t badge_8_png_size;
extern const unsigned char badge_9_png[];
extern const std::size_t badge_9_png_size;
extern const unsigned char badge_9_plus_png[];
extern const std::size_t badge_9_plus_png_size;
}  // namespace mirval::embedded

namespace mirval::native {

std::string_view badge_image(std::uint64_t count) {
  // Reinterprets the unsigned bytes as chars for the view only; nothing is copied.
  auto view = [](const unsigned char* bytes, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
  };
  static const std::string_view IMAGES[] = {
      view(embedded::badge_1_png, embedded::badge_1_png_size),
      view(embedded::badge_2_png, embedded::badge_2_png_size),
      view(embedded::badge_3_png, embedded::badge_3_png_size),
      view(embedded::badge_4_png, embedded::badge_4_png_size),
      view(embedded::badge_5_png, embedded::badge_5_png_size),
      view(embedded::badge_6_png, embedded::badge_6_png_size),
      view(embedded::badge_7_png, embedded::badge_7_png_size),
      view(embedded::badge_8_png, embedded::badge_8_png_size),
      view(embedded::badge_9_png, embedded::badge_9_png_size),
      view(embedded::badge_9_plus_png, embedded::badge_9_plus_png_size),
  };
  // Raising 0 to 1 keeps count - 1 from wrapping around. Examples: 0 and 1 give index 0, 5 gives
  // 4, and 12 gives 9, the "9+" picture.
  if (count == 0) count = 1;
  return IMAGES[count > 9 ? 9 : count - 1];
}

}  // namespace mirval::native
