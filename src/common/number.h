#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirval {

// Locale-free decimal parsing and printing; the only number conversions the program uses.

// Optional sign, digits, optional fraction and exponent; the whole text must be the number.
std::optional<double> parse_decimal(std::string_view text);

// Decimal digits only (no sign, no spaces), within the range of the type.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
std::optional<std::int64_t> parse_signed(std::string_view text);

// Shortest text that reads back as the same double ("1", "1.25", "0.67").
std::string format_decimal(double value);
std::string format_integer(std::int64_t value);
std::string format_unsigned(std::uint64_t value);

}  // namespace mirval
