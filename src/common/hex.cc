/*
 * Encodes bytes as hexadecimal text, two digits per byte, in either letter case.
 */
#include "common/hex.h"

namespace mirval {

void append_hex_byte(std::string& out, std::uint8_t byte, HexCase letters) {
  // For 0xA7 the shift gives 'a' here, and since hex_digit keeps only the low four bits the next
  // line gives '7'.
  out += hex_digit(byte >> 4, letters);
  out += hex_digit(byte, letters);
}

std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) append_hex_byte(out, byte, letters);
  return out;
}

}  // namespace mirval
