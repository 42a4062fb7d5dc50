#pragma once

#include <cstdint>
#include <string_view>

namespace mirval::native {

// The unread badge for `count` as a 32 x 32 RGBA PNG picture: a red disc with the white digit
// for 1 to 9, and "9+" above 9 (0 counts as 1; callers remove the badge for 0). Any thread.
std::string_view badge_image(std::uint64_t count);

}  // namespace mirval::native
