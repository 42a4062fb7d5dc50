#include "common/percent_encoding.h"

#include <array>
#include <cstdint>
#include <optional>

#include "common/hex.h"

namespace mirval {
namespace {

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
constexpr bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }

// https://url.spec.whatwg.org/#fragment-percent-encode-set
constexpr bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

// https://url.spec.whatwg.org/#query-percent-encode-set
constexpr bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

// https://url.spec.whatwg.org/#special-query-percent-encode-set
constexpr bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }

// https://url.spec.whatwg.org/#path-percent-encode-set
constexpr bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}

// https://url.spec.whatwg.org/#userinfo-percent-encode-set
constexpr bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// https://url.spec.whatwg.org/#component-percent-encode-set
constexpr bool in_component_set(unsigned char c) {
  return in_userinfo_set(c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
}

// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
constexpr bool in_form_urlencoded_set(unsigned char c) {
  return in_component_set(c) || c == '!' || (c >= '\'' && c <= ')') || c == '~';
}

// https://www.rfc-editor.org/rfc/rfc3986#section-2.3: all but the unreserved characters.
constexpr bool in_all_but_unreserved_set(unsigned char c) {
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~');
}

std::optional<unsigned char> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return std::nullopt;
}

constexpr bool in_set(unsigned char c, PercentEncodeSet set) {
  switch (set) {
    case PercentEncodeSet::C0Control:
      return in_c0_control_set(c);
    case PercentEncodeSet::Fragment:
      return in_fragment_set(c);
    case PercentEncodeSet::Query:
      return in_query_set(c);
    case PercentEncodeSet::SpecialQuery:
      return in_special_query_set(c);
    case PercentEncodeSet::Path:
      return in_path_set(c);
    case PercentEncodeSet::Userinfo:
      return in_userinfo_set(c);
    case PercentEncodeSet::Component:
      return in_component_set(c);
    case PercentEncodeSet::FormUrlencoded:
      return in_form_urlencoded_set(c);
    case PercentEncodeSet::AllButUnreserved:
      return in_all_but_unreserved_set(c);
  }
  return true;
}

// One bit per set for each byte, worked out at compile time, since every byte of every URL
// component goes through this test.
constexpr std::array<std::uint16_t, 256> SET_TABLE = [] {
  std::array<std::uint16_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    for (int set = 0; set <= static_cast<int>(PercentEncodeSet::AllButUnreserved); ++set) {
      if (in_set(static_cast<unsigned char>(c), static_cast<PercentEncodeSet>(set)))
        table[c] |= static_cast<std::uint16_t>(1u << set);
    }
  }
  return table;
}();

}  // namespace

bool in_percent_encode_set(unsigned char c, PercentEncodeSet set) {
  return (SET_TABLE[c] >> static_cast<int>(set)) & 1;
}

void append_percent_encoded(std::string& out, unsigned char c, PercentEncodeSet set) {
  if (!in_percent_encode_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  // https://url.spec.whatwg.org/#percent-encode: "%" followed by two upper-case hex digits.
  out += '%';
  append_hex_byte(out, c, HexCase::Upper);
}

std::string utf8_percent_encode(std::string_view text, PercentEncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_percent_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // https://url.spec.whatwg.org/#percent-decode step 2: only "%" with two hex digits after it.
    if (text[i] == '%' && i + 2 < text.size()) {
      auto high = hex_value(text[i + 1]);
      auto low = hex_value(text[i + 2]);
      if (high && low) {
        out += static_cast<char>((*high << 4) | *low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace mirval
