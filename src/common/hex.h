#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mirval {

enum class HexCase { Lower, Upper };

// The hex digit of the low four bits of `value`.
constexpr char hex_digit(unsigned value, HexCase letters = HexCase::Lower) {
  constexpr char LOWER[] = "0123456789abcdef";
  constexpr char UPPER[] = "0123456789ABCDEF";
  return (letters == HexCase::Upper ? UPPER : LOWER)[value & 0xF];
}

// Appends the two hex digits of `byte`, the high one first.
void append_hex_byte(std::string& out, std::uint8_t byte, HexCase letters = HexCase::Lower);

// `bytes` as hex, two digits a byte, in order.
std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower);

}  // namespace mirval
