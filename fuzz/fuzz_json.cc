// The reader of every JSON text from outside, on any text and on deep and wide texts grown from
// a small input (libFuzzer alone seldom grows an input to many thousand levels).
//
// Input: the first byte picks the shape, the next two a count (2 to the power of the second
// byte mod 21, plus the third byte: from 1 to about a million, small counts as often as large
// ones), and the rest holds up to three parts separated by 0xFF bytes (never part of a JSON
// text):
//   shape 0: the rest as it is;
//   shape 1: the first part count times, the second once, the third count times;
//   shape 2: "[", then the first part count times with "," between, then "]".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "fuzz_check.h"

namespace {

using mirval::json;

// How deeply a well-formed text nests, read without building anything.
class DepthMeter {
 public:
  std::size_t deepest = 0;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return enter(); }
  bool key(json::string_t&) { return true; }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() { return leave(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  bool enter() {
    if (++m_depth > deepest) deepest = m_depth;
    return true;
  }
  bool leave() {
    --m_depth;
    return true;
  }
  std::size_t m_depth = 0;
};

// A wide array of a million members took 17 s a run under the sanitizers, past the fuzzer's
// time limit on a loaded machine; a quarter MiB still nests a thousand times past the depth limit.
constexpr std::size_t MAX_TEXT = 256 << 10;

std::vector<std::string_view> split_parts(std::string_view rest) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto end = rest.find('\xFF');
    out.push_back(rest.substr(0, end));
    if (end == std::string_view::npos || out.size() == 3) return out;
    rest.remove_prefix(end + 1);
  }
}

std::string grown_text(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t count = (std::size_t{1} << (data[1] % 21)) + data[2];
  auto parts = split_parts(rest);
  parts.resize(3);
  // Texts of a quarter MiB at most, so each run stays quick.
  if (count * (parts[0].size() + parts[2].size() + 1) > MAX_TEXT) return std::string(rest);
  std::string text;
  switch (data[0] % 3) {
    case 0:
      return std::string(rest);
    case 1:
      for (std::size_t i = 0; i < count; ++i) text += parts[0];
      text += parts[1];
      for (std::size_t i = 0; i < count; ++i) text += parts[2];
      return text;
    default:
      text = "[";
      for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ",";
        text += parts[0];
      }
      return text + "]";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirval;
  if (size < 3) return 0;
  const std::string text = grown_text(data, size);
  auto value = parse_json(text);

  // Taken exactly when it is well formed, holds no raw NUL and stays within the depth limit.
  DepthMeter meter;
  const bool well_formed =
      text.find('\0') == std::string::npos && json::sax_parse(text.begin(), text.end(), &meter);
  FUZZ_CHECK(value.has_value() == (well_formed && meter.deepest <= MAX_JSON_DEPTH));
  if (!value) return 0;

  // What was read is written out and read back the same.
  auto again = parse_json(dump_json(*value));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *value);

  // Refusing repeated members only ever refuses; what it takes is the same value.
  auto strict = parse_json(text, DuplicateKeys::Refuse);
  if (strict) FUZZ_CHECK(*strict == *value);
  return 0;
}
