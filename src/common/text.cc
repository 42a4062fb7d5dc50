/*
 * UTF-8 text helpers for validation, lossy decoding, trimming, counting and truncation. Every
 * decoding helper steps through the text with decode_one, which returns either a scalar and its
 * byte length, or length 0 and the byte count of the ill-formed run to skip. Because of this,
 * lossy_utf8, next_scalar and count_scalars all agree on where each U+FFFD ends.
 */
#include "common/text.h"

#include <cstdint>
#include <cstring>

#include <simdjson.h>

namespace mirval {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;    // 0 when the bytes at the position are ill-formed
  std::size_t consumed;  // bytes making up the maximal ill-formed subpart when length is 0
};

// One step of the WHATWG UTF-8 decoder, which also defines the maximal subpart replaced by one
// U+FFFD.
Decoded decode_one(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, 1};
  std::size_t needed = 0;
  char32_t cp = 0;
  // The allowed range for the first continuation byte. E0 and F0 narrow it to rule out overlongs,
  // ED to rule out surrogates, and F4 to rule out values past U+10FFFF; it resets to 80..BF after
  // the first continuation.
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
    needed = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
    needed = 3;
    cp = b0 & 0x07;
  } else {
    // C0, C1, F5..FF and a stray continuation byte never start a sequence, so exactly one byte is
    // skipped.
    return {0, 0, 1};
  }
  std::size_t k = i + 1;
  for (std::size_t seen = 0; seen < needed; ++seen, ++k) {
    // A sequence cut off by the end of the text consumes only the bytes that were present.
    if (k >= s.size()) return {0, 0, k - i};
    unsigned char b = byte(k);
    // Example: E0 80 fails here because 80 is below A0, so consumed is 1. The E0 becomes one
    // U+FFFD, and 80 then becomes a second U+FFFD.
    if (b < lower || b > upper) return {0, 0, k - i};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, needed + 1, needed + 1};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded d = decode_one(bytes, i);
    if (d.length == 0) {
      out += "\xEF\xBF\xBD";
      i += d.consumed;
    } else {
      out.append(bytes.substr(i, d.length));
      i += d.length;
    }
  }
  return out;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Decoded d = decode_one(text, begin);
    if (d.length == 0 || !is_unicode_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    Decoded d = decode_one(text, start);
    // start + length == end rejects a scan that landed on a sequence not ending exactly at end.
    if (d.length == 0 || start + d.length != end || !is_unicode_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_scalars && i < text.size(); ++n) {
    Decoded d = decode_one(text, i);
    // When length is 0, consumed still moves i forward, so the loop cannot stall.
    i += d.length ? d.length : d.consumed;
  }
  return text.substr(0, i);
}

std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    Decoded d = decode_one(text, i);
    i += d.length ? d.length : d.consumed;
  }
  return n;
}

std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

char32_t next_scalar(std::string_view text, std::size_t& i) {
  Decoded d = decode_one(text, i);
  if (d.length == 0) {
    i += d.consumed;
    return U'\uFFFD';
  }
  i += d.length;
  return d.code_point;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace mirval
