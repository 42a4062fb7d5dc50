#include "common/json.h"

#include <algorithm>
#include <set>
#include <vector>

#include "common/json_escape.h"
#include "common/text.h"

namespace mirval {

namespace {

// Builds the value as nlohmann's own reader does, but stops the reading as soon as a text nests
// too deeply (or repeats a member, when asked), so no such value is ever built.
class BoundedBuilder {
 public:
  BoundedBuilder(json& result, DuplicateKeys duplicates)
      : m_dom(result, /*allow_exceptions=*/false), m_duplicates(duplicates) {}

  bool null() { return m_dom.null(); }
  bool boolean(bool value) { return m_dom.boolean(value); }
  bool number_integer(json::number_integer_t value) { return m_dom.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return m_dom.number_float(value, text);
  }
  bool string(json::string_t& value) { return m_dom.string(value); }
  bool binary(json::binary_t& value) { return m_dom.binary(value); }

  bool start_object(std::size_t size) {
    if (!enter()) return false;
    if (m_duplicates == DuplicateKeys::Refuse) m_keys.emplace_back();
    return m_dom.start_object(size);
  }
  bool key(json::string_t& name) {
    if (m_duplicates == DuplicateKeys::Refuse && !m_keys.back().insert(name).second) return false;
    return m_dom.key(name);
  }
  bool end_object() {
    --m_depth;
    if (m_duplicates == DuplicateKeys::Refuse) m_keys.pop_back();
    return m_dom.end_object();
  }
  bool start_array(std::size_t size) { return enter() && m_dom.start_array(size); }
  bool end_array() {
    --m_depth;
    return m_dom.end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return m_dom.parse_error(position, token, error);
  }

 private:
  bool enter() { return ++m_depth <= MAX_JSON_DEPTH; }

  nlohmann::detail::json_sax_dom_parser<json> m_dom;
  DuplicateKeys m_duplicates;
  std::size_t m_depth = 0;
  // The member names seen so far in each object being read, innermost last.
  std::vector<std::set<std::string>> m_keys;
};

}  // namespace

Result<json> parse_json(std::string_view text, DuplicateKeys duplicates) {
  // The lexer takes a NUL byte for the end of input, which would accept `{"a":1}\0junk`. A raw
  // NUL is never valid JSON (inside a string it must be escaped), so refuse it outright.
  if (text.find('\0') != std::string_view::npos) return Error("invalid JSON");
  json value;
  BoundedBuilder builder(value, duplicates);
  if (!json::sax_parse(text.begin(), text.end(), &builder)) return Error("invalid JSON");
  return value;
}

std::string dump_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_json(const ordered_json& value) {
  if (is_raw_json_text(value)) {
    std::size_t size = 0;
    for (const auto& piece : value) size += piece.get_binary().size();
    std::string text;
    text.reserve(size);
    for (const auto& piece : value)
      text.append(reinterpret_cast<const char*>(piece.get_binary().data()),
                  piece.get_binary().size());
    return text;
  }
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

namespace {

// Marks a binary value as JSON text; the reply path carries no other binary values.
constexpr std::uint8_t RAW_JSON_SUBTYPE = 0x4A;

}  // namespace

// An array of binary pieces so marked: no text that is read gives binary values.
ordered_json raw_json_text(std::vector<std::vector<std::uint8_t>> pieces) {
  ordered_json value = ordered_json::array();
  for (auto& piece : pieces)
    value.push_back(ordered_json::binary(std::move(piece), RAW_JSON_SUBTYPE));
  if (value.empty()) value.push_back(ordered_json::binary({}, RAW_JSON_SUBTYPE));
  return value;
}

ordered_json raw_json_text(std::vector<std::uint8_t> text) {
  std::vector<std::vector<std::uint8_t>> pieces;
  pieces.push_back(std::move(text));
  return raw_json_text(std::move(pieces));
}

bool is_raw_json_text(const ordered_json& value) {
  return value.is_array() && !value.empty() &&
         std::all_of(value.begin(), value.end(), [](const ordered_json& piece) {
           return piece.is_binary() && piece.get_binary().has_subtype() &&
                  piece.get_binary().subtype() == RAW_JSON_SUBTYPE;
         });
}

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    out += dump_json(json(std::string(text)));
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + 6 * text.size() + 10);
  out[at] = '"';
  char* body_end = write_json_string_body(out.data() + at + 1, text);
  *body_end++ = '"';
  out.resize(static_cast<std::size_t>(body_end - out.data()));
}

}  // namespace mirval
