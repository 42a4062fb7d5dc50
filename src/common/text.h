#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirval {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal subpart
// (https://encoding.spec.whatwg.org/#utf-8-decoder).
std::string lossy_utf8(std::string_view bytes);

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without Unicode White_Space at either end. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// The longest prefix of `text` holding at most `max_scalars` scalar values. `text` must be
// valid UTF-8.
std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars);

// Number of scalar values in valid UTF-8 `text`.
std::size_t count_scalars(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` that ends on a sequence boundary. `text`
// must be valid UTF-8.
std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes);

// The scalar value that starts at byte `i` of `text`, moving `i` past it. An ill-formed
// sequence reads as U+FFFD and `i` moves past its maximal subpart, as `lossy_utf8` replaces it.
char32_t next_scalar(std::string_view text, std::size_t& i);

// ASCII-only lower-casing: other bytes are kept as they are.
std::string ascii_lower(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace mirval
