#include "common/json.h"

#include <array>
#include <bit>
#include <cstring>
#include <set>
#include <vector>

#include "common/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    const auto& bytes = value.get_binary();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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

// How each byte a JSON string must escape (quotation mark, backslash, C0 controls) is written,
// as nlohmann's serializer writes it: short forms where JSON has them, else \u00xx in lower case.
struct Escape {
  char text[8];
  std::uint8_t size;
};
constexpr std::array<Escape, 0x60> ESCAPES = [] {
  std::array<Escape, 0x60> table{};
  constexpr char HEX[] = "0123456789abcdef";
  for (int c = 0; c < 0x20; ++c) table[c] = {{'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]}, 6};
  for (auto [c, short_form] : {std::pair{'"', '"'},
                               {'\\', '\\'},
                               {'\b', 'b'},
                               {'\t', 't'},
                               {'\n', 'n'},
                               {'\f', 'f'},
                               {'\r', 'r'}})
    table[static_cast<unsigned char>(c)] = {{'\\', short_form}, 2};
  return table;
}();

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

enum class LineEnds { Escaped, EndStrings };

// The escaped body of `in`..`end`. With LineEnds::EndStrings each "\n" (and a "\r" just before
// it) ends the string and opens the next: `","`. Bytes are copied sixteen at a time, the output
// cut back to the first byte that needs escaping; `out` has room for 6 bytes per input byte and
// 16 more.
template <LineEnds Mode>
char* write_escaped(char* out, const char* in, const char* const end) {
  auto escape = [&](unsigned char c) {
    if constexpr (Mode == LineEnds::EndStrings) {
      if (c == '\n' || (c == '\r' && in + 1 < end && in[1] == '\n')) {
        if (c == '\r') ++in;
        std::memcpy(out, "\",\"", 3);
        out += 3;
        return;
      }
    }
    std::memcpy(out, ESCAPES[c].text, 8);
    out += ESCAPES[c].size;
  };
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i line_end = _mm_set1_epi8('\n');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  auto copy16 = [](char* to, const char* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  };
  // Sixteen bytes a step; a step may read sixteen more, up to where the next one ends.
  while (end - in >= 32) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
    const auto controls = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes)));
    const auto line_ends =
        Mode == LineEnds::EndStrings
            ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_end)))
            : 0u;
    if (controls & ~line_ends) {
      // A control byte that has an escape of its own: the bytes before it, then it.
      const int skip = std::countr_zero(marks | controls);
      copy16(out, in);
      in += skip;
      out += skip;
      escape(static_cast<unsigned char>(*in));
      ++in;
      continue;
    }
    // Quotation marks and backslashes, the usual case in lines of JSON, each get a backslash put
    // before them, and line ends become `","`, all within the step.
    const char* from = in;
    for (unsigned rest = marks | line_ends; rest != 0; rest &= rest - 1) {
      const int at = std::countr_zero(rest);
      copy16(out, from);
      out += in + at - from;
      if (line_ends & (1u << at)) {
        std::memcpy(out, "\",\"", 3);
        out += 3;
        from = in + at + 1;
      } else {
        *out++ = '\\';
        from = in + at;
      }
    }
    copy16(out, from);
    out += in + 16 - from;
    in += 16;
  }
#endif
  for (; in < end; ++in) {
    const auto c = static_cast<unsigned char>(*in);
    if (needs_escape(c))
      escape(c);
    else
      *out++ = static_cast<char>(c);
  }
  return out;
}

}  // namespace

ordered_json raw_json_text(std::vector<std::uint8_t> text) {
  return ordered_json::binary(std::move(text), RAW_JSON_SUBTYPE);
}

bool is_raw_json_text(const ordered_json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == RAW_JSON_SUBTYPE;
}

char* write_json_string_body(char* out, std::string_view text) {
  return write_escaped<LineEnds::Escaped>(out, text.data(), text.data() + text.size());
}

char* write_json_string_lines(char* out, std::string_view lines) {
  if (lines.empty()) return out;
  *out++ = '"';
  // Each line end wrote the opening quote of a string that never comes.
  return write_escaped<LineEnds::EndStrings>(out, lines.data(), lines.data() + lines.size()) - 1;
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
