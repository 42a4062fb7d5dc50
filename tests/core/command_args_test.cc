#include "core/command_args.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace mirval {
namespace {

void put(ordered_json& out, std::string_view key, const json& value) {
  out[std::string(key)] = ordered_json::parse(value.dump());
}
template <typename T>
void put(ordered_json& out, std::string_view key, const T& value) {
  out[std::string(key)] = value;
}
template <typename T>
void put(ordered_json& out, std::string_view key, const std::optional<T>& value) {
  if (value) put(out, key, *value);
}

// The values read, as JSON text: a member per argument that was given, each of its own JSON
// kind, so that 10 read as a double ("10.0") differs from 10 read as an integer.
template <config::CommandId Id>
Result<std::string> read_values(const ArgSource& source) {
  auto args = read_command_args<Id>(source);
  if (!args) return std::move(args).error();
  ordered_json out = ordered_json::object();
  std::apply(
      [&](const auto&... value) {
        std::size_t i = 0;
        (put(out, config::command_spec(Id).args[i++].key, value), ...);
      },
      args->values());
  return out.dump();
}

// The reader of every command, by name.
Result<std::string> read_values(std::string_view name, const ArgSource& source) {
  using Reader = Result<std::string> (*)(const ArgSource&);
  constexpr auto every_reader = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, config::COMMAND_COUNT>{
        &read_values<static_cast<config::CommandId>(I)>...};
  };
  static constexpr auto READERS = every_reader(std::make_index_sequence<config::COMMAND_COUNT>{});
  const config::CommandSpec* spec = config::find_command(name);
  if (!spec) throw std::runtime_error("no command " + std::string(name));
  return READERS[static_cast<std::size_t>(spec->id)](source);
}

struct ReadCase {
  const char* name;
  const char* command;
  const char* arguments;  // JSON text
  bool bytes_payload;
  // The values read (see read_values), or the rejection text.
  Result<std::string> want;
};

class CommandArgsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CommandArgsRead, ReadsOrRejectsWithTheShellsText) {
  const ReadCase& c = GetParam();
  json arguments = json::parse(c.arguments);
  auto got = read_values(c.command, {c.command, arguments, c.bytes_payload});
  if (c.want) {
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, *c.want);
  } else {
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message, c.want.error().message);
  }
}

Error rejected(const char* text) { return Error(text); }

// clang-format off
const ReadCase READ_CASES[] = {
  // Boolean.
  {"BoolMissing", "set_busy", "{}", false,
   rejected("invalid args `busy` for command `set_busy`: command set_busy missing required key busy")},
  {"BoolFromInteger", "set_busy", R"({"busy":1})", false,
   rejected("invalid args `busy` for command `set_busy`: invalid type: integer `1`, expected a boolean")},
  {"BoolFromString", "set_busy", R"({"busy":"true"})", false,
   rejected("invalid args `busy` for command `set_busy`: invalid type: string \"true\", expected a boolean")},
  {"BoolFromNull", "set_busy", R"({"busy":null})", false,
   rejected("invalid args `busy` for command `set_busy`: invalid type: null, expected a boolean")},
  {"BoolFalse", "set_busy", R"({"busy":false})", false, std::string(R"({"busy":false})")},
  {"KeyCaseMatters", "set_busy", R"({"Busy":true,"BUSY":true})", false,
   rejected("invalid args `busy` for command `set_busy`: command set_busy missing required key busy")},
  {"ArgumentsNotAnObject", "set_busy", "[true]", false,
   rejected("invalid args `busy` for command `set_busy`: command set_busy missing required key busy")},
  {"ArgumentsNull", "set_busy", "null", false,
   rejected("invalid args `busy` for command `set_busy`: command set_busy missing required key busy")},
  {"BytesPayload", "set_busy", "{}", true,
   rejected("invalid args `busy` for command `set_busy`: command set_busy expected a value for key busy but the IPC call used a bytes payload")},

  // Optional boolean and number.
  {"OptionalsNotGiven", "conversation_menu", R"({"id":"c1","x":10,"y":2.5})", false,
   std::string(R"({"id":"c1","x":10.0,"y":2.5})")},
  {"OptionalsNull", "conversation_menu", R"({"id":"c1","pinned":null,"shared":true,"x":-3,"y":0})", false,
   std::string(R"({"id":"c1","shared":true,"x":-3.0,"y":0.0})")},
  {"OptionalBoolWrongType", "conversation_menu", R"({"id":"c1","pinned":"yes","x":1,"y":1})", false,
   rejected("invalid args `pinned` for command `conversation_menu`: invalid type: string \"yes\", expected a boolean")},
  {"NumberFromString", "conversation_menu", R"({"id":"c1","x":"10","y":1})", false,
   rejected("invalid args `x` for command `conversation_menu`: invalid type: string \"10\", expected f64")},
  {"NumberFromBool", "conversation_menu", R"({"id":"c1","x":1,"y":true})", false,
   rejected("invalid args `y` for command `conversation_menu`: invalid type: boolean `true`, expected f64")},
  {"NumberHugeUnsigned", "conversation_menu", R"({"id":"c1","x":18446744073709551615,"y":1e300})", false,
   std::string(R"({"id":"c1","x":1.8446744073709552e+19,"y":1e+300})")},
  {"FirstBadArgumentWins", "conversation_menu", R"({"id":7,"x":"a"})", false,
   rejected("invalid args `id` for command `conversation_menu`: invalid type: integer `7`, expected a string")},

  // Unsigned integer.
  {"UnsignedNegative", "fs_activity", R"({"limit":-1})", false,
   rejected("invalid args `limit` for command `fs_activity`: invalid value: integer `-1`, expected u64")},
  {"UnsignedAccepted", "fs_activity", R"({"limit":50})", false, std::string(R"({"limit":50})")},
  {"UnsignedZero", "fs_activity", R"({"limit":0})", false, std::string(R"({"limit":0})")},
  {"UnsignedMinusZero", "fs_activity", R"({"limit":-0})", false, std::string(R"({"limit":0})")},
  {"UnsignedMax", "fs_activity", R"({"limit":18446744073709551615})", false,
   std::string(R"({"limit":18446744073709551615})")},
  {"UnsignedAboveRangeIsAFloat", "fs_activity", R"({"limit":18446744073709551616})", false,
   rejected("invalid args `limit` for command `fs_activity`: invalid type: floating point `1.8446744073709552e19`, expected u64")},
  {"UnsignedFraction", "fs_activity", R"({"limit":2.0})", false,
   rejected("invalid args `limit` for command `fs_activity`: invalid type: floating point `2.0`, expected u64")},
  {"UnsignedExponent", "fs_activity", R"({"limit":5e1})", false,
   rejected("invalid args `limit` for command `fs_activity`: invalid type: floating point `50.0`, expected u64")},
  {"UnsignedFromString", "fs_activity", R"({"limit":"50"})", false,
   rejected("invalid args `limit` for command `fs_activity`: invalid type: string \"50\", expected u64")},

  // Signed integer.
  {"IntegerFraction", "mir_badge", R"({"n":2.5})", false,
   rejected("invalid args `n` for command `mir_badge`: invalid type: floating point `2.5`, expected i64")},
  {"IntegerMax", "mir_badge", R"({"n":9223372036854775807})", false,
   std::string(R"({"n":9223372036854775807})")},
  {"IntegerMin", "mir_badge", R"({"n":-9223372036854775808})", false,
   std::string(R"({"n":-9223372036854775808})")},
  {"IntegerAboveRange", "mir_badge", R"({"n":9223372036854775808})", false,
   rejected("invalid args `n` for command `mir_badge`: invalid value: integer `9223372036854775808`, expected i64")},
  {"IntegerBelowRangeIsAFloat", "mir_badge", R"({"n":-9223372036854775809})", false,
   rejected("invalid args `n` for command `mir_badge`: invalid type: floating point `-9.223372036854776e18`, expected i64")},
  {"IntegerExponent", "mir_badge", R"({"n":1e2})", false,
   rejected("invalid args `n` for command `mir_badge`: invalid type: floating point `100.0`, expected i64")},
  {"IntegerNegative", "mir_badge", R"({"n":-4})", false, std::string(R"({"n":-4})")},
  {"IntegerNull", "mir_badge", R"({"n":null})", false,
   rejected("invalid args `n` for command `mir_badge`: invalid type: null, expected i64")},

  // Text and reading order.
  {"TextFirstKeyNamed", "fs_edit", "{}", false,
   rejected("invalid args `path` for command `fs_edit`: command fs_edit missing required key path")},
  {"TextLastKeyNamed", "fs_edit", R"({"path":"/a","content":"x"})", false,
   rejected("invalid args `token` for command `fs_edit`: command fs_edit missing required key token")},
  {"TextFromArray", "fs_list", R"({"dir":[1]})", false,
   rejected("invalid args `dir` for command `fs_list`: invalid type: sequence, expected a string")},
  {"TextFromObject", "fs_list", R"({"dir":{}})", false,
   rejected("invalid args `dir` for command `fs_list`: invalid type: map, expected a string")},
  {"TextFromNull", "fs_list", R"({"dir":null})", false,
   rejected("invalid args `dir` for command `fs_list`: invalid type: null, expected a string")},
  {"ExtraMembersIgnored", "fs_list", R"({"dir":"/tmp","extra":1,"Dir":2})", false,
   std::string(R"({"dir":"/tmp"})")},
  {"TextMayBeEmpty", "fs_list", R"({"dir":""})", false, std::string(R"({"dir":""})")},
  {"BytesPayloadNamesFirstKey", "fs_move", "{}", true,
   rejected("invalid args `src` for command `fs_move`: command fs_move expected a value for key src but the IPC call used a bytes payload")},
  {"BytesPayloadWithoutArguments", "limit_context", "{}", true, std::string("{}")},

  // Optional text.
  {"OptionalTextNullIsNotGiven", "mir_notify", R"({"id":null,"title":"T","body":"B"})", false,
   std::string(R"({"title":"T","body":"B"})")},
  {"OptionalTextAllGiven", "mir_notify", R"({"id":"1","title":"T","body":"B","url":"u","uid":"x"})", false,
   std::string(R"({"id":"1","title":"T","body":"B","url":"u","uid":"x"})")},
  {"MissingBodyNamed", "mir_notify", R"({"title":"T"})", false,
   rejected("invalid args `body` for command `mir_notify`: command mir_notify missing required key body")},
  {"OptionalTextWrongType", "fs_authorize_folder", R"({"hint":3})", false,
   rejected("invalid args `hint` for command `fs_authorize_folder`: invalid type: integer `3`, expected a string")},
  {"OptionalTextBytesPayload", "fs_revoke_folder", "{}", true,
   rejected("invalid args `path` for command `fs_revoke_folder`: command fs_revoke_folder expected a value for key path but the IPC call used a bytes payload")},
  {"OptionalTextsAbsent", "fs_revoke_folder", "{}", false, std::string("{}")},

  // Any JSON value.
  {"AnyNullPassedOn", "limit_disconnect", R"({"kind":"device","id":null})", false,
   std::string(R"({"kind":"device","id":null})")},
  {"AnyObjectPassedOn", "limit_disconnect", R"({"kind":"app","id":{"a":[1,2.5]}})", false,
   std::string(R"({"kind":"app","id":{"a":[1,2.5]}})")},
  {"AnyMissing", "limit_disconnect", R"({"kind":"device"})", false,
   rejected("invalid args `id` for command `limit_disconnect`: command limit_disconnect missing required key id")},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, CommandArgsRead, ::testing::ValuesIn(READ_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandArgsDescribe, QuotesStringsTheWayTheReaderDoes) {
  struct Case {
    const char* name;
    json value;
    const char* want;
  };
  const Case cases[] = {
      {"plain", "10", R"(string "10")"},
      {"quote and backslash", "a\"b\\c", R"(string "a\"b\\c")"},
      {"control escapes", std::string("\t\r\n\0", 4), R"(string "\t\r\n\0")"},
      {"other controls", "\x1b\x7f", R"(string "\u{1b}\u{7f}")"},
      {"single quote kept", "it's", R"(string "it's")"},
      {"printable non-ASCII kept", "caf\xC3\xA9 \xE2\x82\xAC",
       "string \"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"combining mark escaped", "e\xCC\x81", R"(string "e\u{301}")"},
      {"no-break space escaped",
       "a\xC2\xA0"
       "b",
       R"(string "a\u{a0}b")"},
      {"line separator escaped", "\xE2\x80\xA8", R"(string "\u{2028}")"},
      {"format character escaped", "\xE2\x80\x8B", R"(string "\u{200b}")"},
      {"invalid UTF-8 replaced", "a\xFF", "string \"a\xEF\xBF\xBD\""},
      {"null", nullptr, "null"},
      {"true", true, "boolean `true`"},
      {"false", false, "boolean `false`"},
      {"unsigned", 7u, "integer `7`"},
      {"signed", -7, "integer `-7`"},
      {"float", 0.5, "floating point `0.5`"},
      {"array", json::array(), "sequence"},
      {"object", json::object(), "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_json_value(c.value), c.want);
  }
}

TEST(CommandArgsDescribe, PrintsFloatsTheWayTheReaderDoes) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {2.5, "2.5"},
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e16, "1.25e16"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(reader_float_text(c.value), c.want);
  }
}

}  // namespace
}  // namespace mirval
