/*
 * Formats sixteen bytes as version-4 UUID text, overwriting the version and variant bits before
 * hex-encoding each byte.
 */
#include "common/uuid.h"

#include "common/hex.h"

namespace mirval {

std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes) {
  // Byte 6's high nibble becomes 4 and byte 8's top bits become 10.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    append_hex_byte(out, bytes[i]);
  }
  return out;
}

}  // namespace mirval
