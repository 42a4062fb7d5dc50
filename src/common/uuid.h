#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mirval {

// RFC 9562 version 4 text from 16 random bytes: lower-case hex in 8-4-4-4-12 groups.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

}  // namespace mirval
