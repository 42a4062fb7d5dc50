/*
 * Reads and writes the IPv4 and IPv6 forms of URL hosts. parse_ipv4 splits the text on dots into
 * at most four numbers, each read by parse_ipv4_number in decimal, octal or hex, and packs them,
 * with the last number filling the bytes the others leave. parse_ipv6 reads hex groups left to
 * right, notes where "::" stood, may end in a dotted IPv4 tail, and then moves the groups written
 * after "::" to the end. The serializers compress the first longest run of zero groups.
 */
#include "common/ip_address.h"

#include <optional>
#include <utility>

#include "common/hex.h"
#include "common/number.h"

namespace mirval {
namespace {

constexpr const char* INVALID_IPV4 = "invalid IPv4 address";
constexpr const char* INVALID_IPV6 = "invalid IPv6 address";

// Any number past 2^32 fails the IPv4 parser alike, so larger values are clamped here instead of
// being carried at full width.
constexpr std::uint64_t IPV4_NUMBER_CAP = std::uint64_t{1} << 40;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A digit at or above the radix is refused, so '8' in octal or 'b' in decimal gives -1.
int digit_value(char c, int radix) {
  int value = hex_digit_value(c);
  return value >= 0 && value < radix ? value : -1;
}

// https://url.spec.whatwg.org/#ipv4-number-parser (the validation flag is not needed here).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  // "0x" starts a hex number and a leading "0" an octal one.
  int radix = 10;
  // "0x1F" is read as hex "1F" = 31 and "017" as octal "17" = 15; a lone "0" keeps radix 10
  // because its size is 1.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" is zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping at each step keeps value at most 2^40, so the next multiply by 16 cannot overflow;
    // a clamped number is over 2^32, which parse_ipv4 refuses in any field.
    if (value > IPV4_NUMBER_CAP) value = IPV4_NUMBER_CAP;
  }
  return value;
}

// Lower-case hex without leading zeros, as the IPv6 serializer writes each group.
void append_hex(std::string& out, std::uint16_t value) {
  // Leading zero digits are skipped, but the last digit is always written: 0 gives "0" and 0x0ab0
  // gives "ab0".
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    int digit = (value >> shift) & 0xF;
    if (digit == 0 && !started && shift != 0) continue;
    started = true;
    out += hex_digit(static_cast<unsigned>(digit));
  }
}

}  // namespace

// For "host.1." the trailing dot is dropped and the last field "1" is all digits, so the result is
// true; "a.0x" is true as a hex zero, while "a.b" and "." are false.
bool ends_in_a_number(std::string_view input) {
  // https://url.spec.whatwg.org/#ends-in-a-number-checker steps 1 and 2: one trailing empty
  // field is ignored, unless it is the only field.
  if (input.empty()) return false;
  if (input.back() == '.') input.remove_suffix(1);
  std::size_t dot = input.rfind('.');
  // Step 3.
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Step 4.
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // Step 5.
  return parse_ipv4_number(last).has_value();
}

// For "1.2.3" the numbers are 1, 2 and 3; the last must stay below 2^16, and the address is (1 <<
// 24) + (2 << 16) + 3 = 0x01020003.
Result<Ipv4Address> parse_ipv4(std::string_view input) {
  // https://url.spec.whatwg.org/#concept-ipv4-parser steps 1 and 2.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    // Without a dot the length is npos, which takes the rest of the input; "1..2" gives an empty
    // middle field, which parse_ipv4_number refuses.
    std::string_view field = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Step 3.
    if (count == 4) return Error{INVALID_IPV4};
    // Step 5.
    auto number = parse_ipv4_number(field);
    if (!number) return Error{INVALID_IPV4};
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Step 7.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return Error{INVALID_IPV4};
  }
  // Step 8.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return Error{INVALID_IPV4};
  // The last number fills the bytes the others leave.
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<Ipv4Address>(ipv4);
}

Result<Ipv6Address> parse_ipv6(std::string_view input) {
  // https://url.spec.whatwg.org/#concept-ipv6-parser, steps numbered as there.
  Ipv6Address address{};
  std::size_t group_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  auto remaining_starts_with = [&](char expected) {
    return pointer + 1 < input.size() && input[pointer + 1] == expected;
  };
  // Step 5.
  if (c() == ':') {
    if (!remaining_starts_with(':')) return Error{INVALID_IPV6};
    pointer += 2;
    compress = ++group_index;
  }
  // Step 6.
  while (c() != -1) {
    if (group_index == 8) return Error{INVALID_IPV6};
    if (c() == ':') {
      if (compress) return Error{INVALID_IPV6};
      ++pointer;
      compress = ++group_index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    // A group takes at most four hex digits; a fifth, as in "12345::", is left unread and then
    // refused below as neither '.', ':' nor the end.
    while (length < 4 && c() != -1 && hex_digit_value(static_cast<char>(c())) >= 0) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_digit_value(static_cast<char>(c())));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      // Step 6.5: an IPv4 address in the last two groups.
      if (length == 0) return Error{INVALID_IPV6};
      pointer -= length;
      // The four octets need two free groups, so the tail must start at group 6 or earlier.
      if (group_index > 6) return Error{INVALID_IPV6};
      int numbers_seen = 0;
      while (c() != -1) {
        std::optional<std::uint32_t> octet;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return Error{INVALID_IPV6};
          }
        }
        if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return Error{INVALID_IPV6};
        while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
          auto number = static_cast<std::uint32_t>(c() - '0');
          if (!octet) {
            octet = number;
          } else if (*octet == 0) {
            return Error{INVALID_IPV6};
          } else {
            octet = *octet * 10 + number;
          }
          if (*octet > 255) return Error{INVALID_IPV6};
          ++pointer;
        }
        // Two octets share one group: 192 then 168 give 192 * 256 + 168 = 0xc0a8.
        address[group_index] = static_cast<std::uint16_t>(address[group_index] * 0x100 + *octet);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++group_index;
      }
      if (numbers_seen != 4) return Error{INVALID_IPV6};
      break;
    }
    if (c() == ':') {
      ++pointer;
      if (c() == -1) return Error{INVALID_IPV6};
    } else if (c() != -1) {
      return Error{INVALID_IPV6};
    }
    address[group_index] = static_cast<std::uint16_t>(value);
    ++group_index;
  }
  // Step 7.
  if (compress) {
    // For "1::2": 1 goes to group 0, the "::" makes compress 2, 2 goes to group 2, and group_index
    // ends at 3; one swap moves that 2 to group 7, giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = group_index - *compress;
    group_index = 7;
    while (group_index != 0 && swaps > 0) {
      std::swap(address[group_index], address[*compress + swaps - 1]);
      --group_index;
      --swaps;
    }
  } else if (group_index != 8) {
    // Step 8.
    return Error{INVALID_IPV6};
  }
  return address;
}

std::string serialize_ipv4(Ipv4Address address) {
  // https://url.spec.whatwg.org/#concept-ipv4-serializer
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += format_unsigned((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // https://url.spec.whatwg.org/#concept-ipv6-serializer step 2: the first longest run of two
  // or more zero groups is compressed.
  std::optional<std::size_t> compress;
  // Starting at 1 means a lone zero group is never compressed, and the strict > keeps the first of
  // several equally long runs.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  // Steps 3 and 4.
  std::string out;
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // The compressed run writes "::" when it leads and otherwise one ':' after the ':' that ended
    // the group before; ignore0 then skips the run's other zeros, so [1,0,0,2,0,0,0,3] gives
    // "1:0:0:2::3".
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    append_hex(out, address[i]);
    if (i != 7) out += ':';
  }
  return out;
}
}  // namespace mirval
