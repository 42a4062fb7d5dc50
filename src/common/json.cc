#include "common/json.h"

namespace mirval {

Result<json> parse_json(std::string_view text) {
  // The lexer takes a NUL byte for the end of input, which would accept `{"a":1}\0junk`. A raw
  // NUL is never valid JSON (inside a string it must be escaped), so refuse it outright.
  if (text.find('\0') != std::string_view::npos) return Error("invalid JSON");
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error("invalid JSON");
  return value;
}

std::string dump_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_json(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

std::string escape_line_separators(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string js_json(const json& value) { return escape_line_separators(dump_json(value)); }
std::string js_json(const ordered_json& value) { return escape_line_separators(dump_json(value)); }
std::string js_string(std::string_view text) { return js_json(json(std::string(text))); }

}  // namespace mirval
