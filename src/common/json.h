#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace mirval {

using json = nlohmann::json;                  // objects keep their keys in ascending byte order
using ordered_json = nlohmann::ordered_json;  // fixed records keep their declared order

// How deeply arrays and objects may nest in a text from outside; far beyond any real reply. The
// value's copy, comparison and dump recurse once per level, so a deeper text is refused while it
// is read, before any of it is built.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

enum class DuplicateKeys { KeepLast, Refuse };

// The one reader of JSON from outside: one value with optional white space around it; anything
// after it, nesting deeper than MAX_JSON_DEPTH, or (when asked) an object naming a member twice
// is an error.
Result<json> parse_json(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::KeepLast);

// Compact JSON text. Strings that are not valid UTF-8 are written with U+FFFD.
std::string dump_json(const json& value);
std::string dump_json(const ordered_json& value);

// JSON text safe to place inside a script: compact JSON with U+2028 and U+2029 escaped too, so a
// string literal can never end a script line early.
std::string js_json(const json& value);
std::string js_json(const ordered_json& value);
std::string js_string(std::string_view text);

// A value already written as compact JSON text (valid UTF-8), for a reply of a million items that
// would cost far more as a million values. It travels through the reply path as ordered JSON, and
// dump_json (so js_json too) writes its text as it is: the pieces one after another.
ordered_json raw_json_text(std::vector<std::vector<std::uint8_t>> pieces);
ordered_json raw_json_text(std::vector<std::uint8_t> text);
bool is_raw_json_text(const ordered_json& value);

// `text` as a JSON string literal, quotes included, exactly as dump_json writes it (U+FFFD for
// bytes that are not UTF-8).
void append_json_string(std::string& out, std::string_view text);
}  // namespace mirval
