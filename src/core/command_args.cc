/*
 * Reads typed command arguments out of the JSON a page sent and, when one does not fit, builds the
 * error text in the JSON reader's own wording. Each ArgReader specialization finds its key through
 * lookup or required, then checks the JSON kind. On a mismatch, wrong_type or wrong_value
 * describes the found value with describe_json_value, which uses reader_float_text for floats and
 * append_debug_escaped for strings. Every error passes through arg_error, so all of them share the
 * "invalid args `key` for command `name`: " prefix. A bytes payload fails every lookup before the
 * arguments are inspected.
 */
#include "core/command_args.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

#include "common/number.h"
#include "common/text.h"

#include <unicode/uchar.h>

namespace mirval {

namespace {

// The names the JSON reader gives the kinds it expected.
constexpr std::string_view EXPECT_STRING = "a string";
constexpr std::string_view EXPECT_BOOLEAN = "a boolean";
constexpr std::string_view EXPECT_F64 = "f64";
constexpr std::string_view EXPECT_I64 = "i64";
constexpr std::string_view EXPECT_U64 = "u64";

// The key appears twice in a missing-key message: once in this prefix and once inside the reason
// built by missing.
Error arg_error(const ArgSource& source, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += source.command;
  text += "`: ";
  text += reason;
  return Error(std::move(text));
}

Error missing(const ArgSource& source, std::string_view key) {
  std::string reason = "command ";
  reason += source.command;
  reason += " missing required key ";
  reason += key;
  return arg_error(source, key, reason);
}

// A raw byte body has no named members, so even the optional readers fail with this error.
Error bytes_payload(const ArgSource& source, std::string_view key) {
  std::string reason = "command ";
  reason += source.command;
  reason += " expected a value for key ";
  reason += key;
  reason += " but the IPC call used a bytes payload";
  return arg_error(source, key, reason);
}

// A kind mismatch, e.g. a string where a boolean was expected: invalid type: string "yes",
// expected a boolean.
Error wrong_type(const ArgSource& source, std::string_view key, const json& found,
                 std::string_view expected) {
  std::string reason = "invalid type: " + describe_json_value(found) + ", expected ";
  reason += expected;
  return arg_error(source, key, reason);
}

// The kind fits but the number is out of range, e.g. invalid value: integer `-1`, expected u64.
Error wrong_value(const ArgSource& source, std::string_view key, const json& found,
                  std::string_view expected) {
  std::string reason = "invalid value: " + describe_json_value(found) + ", expected ";
  reason += expected;
  return arg_error(source, key, reason);
}

// The member named `key`, none when it is missing. A bytes payload has no members, so it is
// reported before the lookup.
Result<const json*> lookup(const ArgSource& source, std::string_view key) {
  if (source.bytes_payload) return bytes_payload(source, key);
  // Arguments that are not an object (an array, null, a number) act as if every key were missing:
  // optional readers return none and required ones report the key missing.
  if (!source.arguments.is_object()) return static_cast<const json*>(nullptr);
  auto it = source.arguments.find(key);
  if (it == source.arguments.end()) return static_cast<const json*>(nullptr);
  return &*it;
}

// A missing key becomes the missing-key error, while a bytes-payload error from lookup passes
// through TRY unchanged.
Result<const json*> required(const ArgSource& source, std::string_view key) {
  const json* found = TRY(lookup(source, key));
  if (!found) return missing(source, key);
  return found;
}

// Rust's `{:?}` escaping of a string, which the reader uses to quote string values.
void append_debug_escaped(std::string& out, std::string_view text) {
  // next_scalar moves i past one scalar of the converted text, and start keeps where that scalar
  // began, so a printable one can be copied as its own bytes.
  std::string valid = lossy_utf8(text);
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t start = i;
    const auto c = static_cast<UChar32>(next_scalar(valid, i));
    switch (c) {
      case 0:
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    auto category = static_cast<UCharCategory>(u_charType(c));
    bool unprintable = category == U_CONTROL_CHAR || category == U_FORMAT_CHAR ||
                       category == U_SURROGATE || category == U_PRIVATE_USE_CHAR ||
                       category == U_UNASSIGNED || category == U_LINE_SEPARATOR ||
                       category == U_PARAGRAPH_SEPARATOR ||
                       (category == U_SPACE_SEPARATOR && c != ' ');
    if (unprintable || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    } else {
      out.append(valid, start, i - start);
    }
  }
}

}  // namespace

// Splits the scientific form, e.g. 2.5e+00, into a digit string and an exponent, then lays them
// out in plain or exponent notation.
std::string reader_float_text(double value) {
  // The shortest round-trip digits come from to_chars; the layout is the reader's.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  if (sci == "inf" || sci == "-inf" || sci == "nan" || sci == "-nan")
    return sci.front() == '-' ? "-inf" : (sci.back() == 'f' ? "inf" : "NaN");
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // The mantissa is collected without its point: 1.5e-07 gives digits 15 and exponent -7.
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // Zero prints as 0.0, and -0.0 keeps its sign because the '-' was moved into out above.
  if (digits == "0") return out + "0.0";

  // value = digits × 10^k; 10^(kk−1) ≤ value < 10^kk.
  const int length = static_cast<int>(digits.size());
  // For 2.5e+00: length 2, k = 0-2+1 = -1, kk = 1, so the second branch prints 2.5. For 1.5e-07: k
  // = -8, kk = -6, so the last branch prints 1.5e-7.
  const int k = exponent - length + 1;
  const int kk = length + k;
  // Whole numbers up to 16 digits get trailing zeros and .0. For 1e15, digits is 1, k is 15 and kk
  // is 16, so it prints 1000000000000000.0. For 1e20, kk is 21, so it falls to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // kk - 1 equals the scientific exponent, printed by format_integer instead of with the + sign
    // and padding that to_chars gave.
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += format_integer(kk - 1);
  }
  return out;
}

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Signed and unsigned integers are formatted separately, so values above INT64_MAX print
    // exactly.
    case json::value_t::number_integer:
      return "integer `" + format_integer(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + format_unsigned(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + reader_float_text(value.get<double>()) + "`";
    case json::value_t::string: {
      std::string out = "string \"";
      append_debug_escaped(out, value.get_ref<const std::string&>());
      out += '"';
      return out;
    }
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unit value";
}

Result<std::string> ArgReader<config::ArgKind::Text>::read(const ArgSource& source,
                                                           std::string_view key) {
  const json* found = TRY(required(source, key));
  // Only a JSON string is accepted. The number 10 is not converted and fails with invalid type:
  // integer `10`, expected a string.
  if (!found->is_string()) return wrong_type(source, key, *found, EXPECT_STRING);
  return found->get<std::string>();
}

Result<std::optional<std::string>> ArgReader<config::ArgKind::OptionalText>::read(
    const ArgSource& source, std::string_view key) {
  const json* found = TRY(lookup(source, key));
  // An absent key and an explicit null both give none; any other non-string is still a type error.
  if (!found || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return wrong_type(source, key, *found, EXPECT_STRING);
  return std::optional<std::string>(found->get<std::string>());
}

Result<bool> ArgReader<config::ArgKind::Boolean>::read(const ArgSource& source,
                                                       std::string_view key) {
  const json* found = TRY(required(source, key));
  if (!found->is_boolean()) return wrong_type(source, key, *found, EXPECT_BOOLEAN);
  return found->get<bool>();
}

Result<std::optional<bool>> ArgReader<config::ArgKind::OptionalBoolean>::read(
    const ArgSource& source, std::string_view key) {
  const json* found = TRY(lookup(source, key));
  if (!found || found->is_null()) return std::optional<bool>();
  if (!found->is_boolean()) return wrong_type(source, key, *found, EXPECT_BOOLEAN);
  return std::optional<bool>(found->get<bool>());
}

Result<double> ArgReader<config::ArgKind::Number>::read(const ArgSource& source,
                                                        std::string_view key) {
  const json* found = TRY(required(source, key));
  // Every JSON number kind is accepted and widened to double; integers beyond 2^53 can lose
  // precision in the cast.
  switch (found->type()) {
    case json::value_t::number_float:
      return found->get<double>();
    case json::value_t::number_integer:
      return static_cast<double>(found->get<std::int64_t>());
    case json::value_t::number_unsigned:
      return static_cast<double>(found->get<std::uint64_t>());
    default:
      return wrong_type(source, key, *found, EXPECT_F64);
  }
}

Result<std::int64_t> ArgReader<config::ArgKind::Integer>::read(const ArgSource& source,
                                                               std::string_view key) {
  const json* found = TRY(required(source, key));
  switch (found->type()) {
    case json::value_t::number_integer:
      return found->get<std::int64_t>();
    case json::value_t::number_unsigned: {
      auto n = found->get<std::uint64_t>();
      // An unsigned value above INT64_MAX, such as 9223372036854775808, is a value error, not a
      // type error.
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return wrong_value(source, key, *found, EXPECT_I64);
      return static_cast<std::int64_t>(n);
    }
    default:
      return wrong_type(source, key, *found, EXPECT_I64);
  }
}

Result<std::uint64_t> ArgReader<config::ArgKind::Unsigned>::read(const ArgSource& source,
                                                                 std::string_view key) {
  const json* found = TRY(required(source, key));
  switch (found->type()) {
    case json::value_t::number_unsigned:
      return found->get<std::uint64_t>();
    case json::value_t::number_integer: {
      auto n = found->get<std::int64_t>();
      if (n < 0) return wrong_value(source, key, *found, EXPECT_U64);
      return static_cast<std::uint64_t>(n);
    }
    default:
      return wrong_type(source, key, *found, EXPECT_U64);
  }
}

Result<json> ArgReader<config::ArgKind::Any>::read(const ArgSource& source, std::string_view key) {
  const json* found = TRY(required(source, key));
  // Any kind is accepted, including null, but the key must be present; the value is copied out of
  // the arguments.
  return json(*found);
}

}  // namespace mirval
