/*
 * Tests the JSON helpers. parse_json must accept exactly one value with only white space around
 * it, refuse nesting past MAX_JSON_DEPTH while it reads, and refuse repeated members only when
 * asked. A falsy result means the text was refused. Most writers are checked against dump_json's
 * own output, so the serializer is the reference that append_json_string and each escape kernel
 * must match byte for byte. js_string and js_json are checked against fixed texts, because they
 * escape more than dump_json does.
 */
#include "common/json.h"
#include "common/json_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirval {
namespace {

using namespace std::string_literals;

TEST(ParseJson, AcceptsOneValueWithWhiteSpaceAround) {
  // The escaped NUL in the third text is a character of the value, not an end of input, so that
  // text parses.
  for (const std::string& text : {"1"s, " {\"a\":[1,2]} \n"s, "\"\\u0000\""s, "null"s}) {
    EXPECT_TRUE(parse_json(text)) << text;
  }
  // The s suffix makes the expected string three bytes long, so the decoded NUL must stay a byte
  // of the value.
  EXPECT_EQ(parse_json("\"a\\u0000b\"")->get<std::string>(), "a\0b"s);
}

TEST(ParseJson, RefusesTrailingBytesEvenAfterANul) {
  // Each text has bytes after the first value, or no value at all. The s suffix lets a raw NUL and
  // whatever follows it reach the parser, which must not take the NUL for the end of input.
  for (const std::string& text :
       {"{\"a\":1}junk"s, "{\"a\":1}\0junk"s, "{\"a\":1}\0"s, "\0"s, "\"a\0b\""s, "1 2"s, ""s}) {
    // PrintToString shows the embedded NULs escaped in the failure message.
    EXPECT_FALSE(parse_json(text)) << testing::PrintToString(text);
  }
}

// Builds depth copies of open, then inner, then depth copies of close. For example, nested(2, "[",
// "", "]") gives "[[]]". The exact reserve keeps the million-level texts from reallocating as they
// grow.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ParseJson, RefusesNestingPastItsLimitWhileReading) {
  struct Case {
    const char* name;
    std::string_view open, inner, close;
    // The nesting levels that one open adds. The mixed case opens an array and an object each
    // step, so it reaches the limit in half as many steps.
    std::size_t levels_per_step;
  };
  const Case cases[] = {
      {"arrays", "[", "", "]", 1},
      {"objects", "{\"a\":", "1", "}", 1},
      {"mixed", "[{\"k\":", "null", "}]", 2},
  };
  for (const Case& c : cases) {
    // This is integer division, so with an odd limit the mixed case stops one level short. A limit
    // of 7 would give 3 steps, which is 6 levels.
    const std::size_t at_limit = MAX_JSON_DEPTH / c.levels_per_step;
    auto deepest = parse_json(nested(at_limit, c.open, c.inner, c.close));
    EXPECT_TRUE(deepest) << c.name;
    // One step more must be refused. For the mixed case, that step adds two levels.
    EXPECT_FALSE(parse_json(nested(at_limit + 1, c.open, c.inner, c.close))) << c.name;
    // Far past the limit: nothing of it may be built, or its copy and destruction would run out
    // of stack.
    EXPECT_FALSE(parse_json(nested(1'000'000, c.open, c.inner, c.close))) << c.name;
  }
  // The depth counts where the value is, not how much came before it.
  const std::string task = "{\"task\":" + nested(200'000, "[", "", "]") + "}";
  EXPECT_FALSE(parse_json(task));
  // Unclosed: refused just the same.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '[')));
}

TEST(ParseJson, TakesWideValuesAndLongTexts) {
  std::string wide = "[";
  // 100,000 sibling arrays, each one level deep. Width is not depth, so size() counts them all.
  for (int i = 0; i < 100'000; ++i) wide += i ? ",[1]" : "[1]";
  wide += "]";
  auto parsed = parse_json(wide);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 100'000u);
  // Levels closed again do not add up.
  std::string siblings = "[" + nested(MAX_JSON_DEPTH - 1, "[", "", "]") + "," +
                         nested(MAX_JSON_DEPTH - 1, "[", "", "]") + "]";
  // Each branch is one outer level plus MAX_JSON_DEPTH - 1 inner ones, so it reaches the limit
  // exactly. This shows the limit is inclusive.
  EXPECT_TRUE(parse_json(siblings));
  // A string of 1 << 20 bytes parses whole. get_ref compares the stored string through a
  // reference.
  EXPECT_EQ(parse_json("\"" + std::string(1 << 20, 'x') + "\"")->get_ref<const std::string&>(),
            std::string(1 << 20, 'x'));
}

TEST(ParseJson, RefusesARepeatedMemberOnlyWhenAsked) {
  struct Case {
    const char* text;
    bool refused;
  };
  // Only a name repeated within the same object counts. The same name in sibling objects, at other
  // levels, or before and after an inner object's member is no repeat.
  const Case cases[] = {
      {R"({"a":1,"a":2})", true},
      {R"({"x":{"a":1,"b":{},"a":2}})", true},
      {R"([{"a":1},{"a":2}])", false},
      {R"({"a":{"a":{"a":1}}})", false},
      {R"({"a":1,"b":{"c":1},"c":2})", false},
  };
  for (const Case& c : cases) {
    // With DuplicateKeys::Refuse the outcome follows the case. The default accepts all five cases.
    EXPECT_EQ(!parse_json(c.text, DuplicateKeys::Refuse), c.refused) << c.text;
    EXPECT_TRUE(parse_json(c.text)) << c.text;
  }
  // By default the later member wins, so "a" ends up as 2.
  EXPECT_EQ((*parse_json(R"({"a":1,"a":2})"))["a"], 2);
}

TEST(JsJson, EscapesLineSeparatorsThatWouldEndAScriptLine) {
  EXPECT_EQ(js_string("a\u2028b\u2029c\"\\"), R"("a\u2028b\u2029c\"\\")");
  EXPECT_EQ(dump_json(json("a\u2028")), "\"a\u2028\"");
}

TEST(DumpJson, ReplacesInvalidUtf8) {
  // An invalid byte becomes the three-byte replacement sequence rather than an error.
  EXPECT_EQ(dump_json(json("a\xFF"s)), "\"a\xEF\xBF\xBD\"");
  // ordered_json keeps insertion order, b before a, and a cut sequence is replaced too.
  EXPECT_EQ(js_json(ordered_json{{"b", 1}, {"a", "\xC3"s}}), "{\"b\":1,\"a\":\"\xEF\xBF\xBD\"}");
}

// The fast escaper writes what the serializer writes, for every kind of character, at every
// position within the sixteen-byte runs it copies.
TEST(AppendJsonString, SameTextAsDumpJson) {
  // All 128 single-byte values, controls included, so every escape class meets the writer.
  std::string controls_and_ascii;
  for (int c = 0; c < 0x80; ++c) controls_and_ascii += static_cast<char>(c);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"ascii_and_controls", controls_and_ascii},
      {"quotes_and_backslashes", R"("\\"\"""\\\)"},
      {"multi_byte", "\xC3\xA9\xE2\x80\x94\xE6\x9D\xB1\xF0\x9F\x93\x88\xF4\x8F\xBF\xBF"},
      {"line_separators", "a\xE2\x80\xA8 b\xE2\x80\xA9"},
      {"lone_continuation", "a\x80 b"},
      {"cut_sequence", "a\xE6\x9D"},
      {"cut_then_ascii", "\xF0\x9F\x93z"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80\xED\xBF\xBF"},
      {"past_max", "\xF4\x90\x80\x80\xF5\xFF"},
      {"bad_between_good", "\xC3\xA9\xFF\xC3\xA9\"\x01"},
  };
  for (const auto& [name, text] : cases) {
    // pad runs from 0 to 32, shifting the text across every offset of two sixteen-byte runs. pad %
    // 3 trailing quotes also put escapes at the very end.
    for (std::size_t pad = 0; pad < 33; ++pad) {
      SCOPED_TRACE(std::string(name) + " after " + std::to_string(pad));
      const std::string padded = std::string(pad, 'x') + text + std::string(pad % 3, '"');
      // The "[" prefix checks that append_json_string keeps what the string already held.
      std::string got = "[";
      append_json_string(got, padded);
      EXPECT_EQ(got, "[" + dump_json(json(padded)));
    }
  }
}

// Each escaper kernel the processor runs writes, as string bodies and as lines, the bytes the
// serializer writes, with the bytes to escape at every position of its sixteen-byte steps.
TEST(JsonEscape, EveryKernelWritesWhatDumpJsonWrites) {
  std::string controls_and_ascii;
  for (int c = 0; c < 0x80; ++c) controls_and_ascii += static_cast<char>(c);
  const std::string texts[] = {
      controls_and_ascii,
      R"("\\"\"""\\\)",
      "\xC3\xA9\xE2\x80\x94\xE6\x9D\xB1\xF0\x9F\x93\x88\xF4\x8F\xBF\xBF",
      "a\xE2\x80\xA8 b\xE2\x80\xA9",
      "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\x01\"\r\"\r",
      R"({"action":"move","detail":"/home/a \"b\" -> c","ok":true,"ts":1})",
  };
  // The portable kernel always runs. The best kernel is added only when it differs, so each text
  // is not checked twice by the same kernel.
  std::vector<EscapeKernel> kernels = {EscapeKernel::Portable};
  if (best_escape_kernel() != EscapeKernel::Portable) kernels.push_back(best_escape_kernel());
  for (const EscapeKernel kernel : kernels) {
    SCOPED_TRACE(kernel == EscapeKernel::Portable ? "portable" : "expanding");
    for (std::size_t t = 0; t < std::size(texts); ++t) {
      for (std::size_t pad = 0; pad < 33; ++pad) {
        SCOPED_TRACE("text " + std::to_string(t) + " after " + std::to_string(pad));
        const std::string text = std::string(pad, 'x') + texts[t] + std::string(pad % 3, '"');
        std::string body(6 * text.size() + 8, '\0');
        body.resize(static_cast<std::size_t>(write_json_string_body(body.data(), text, kernel) -
                                             body.data()));
        EXPECT_EQ("\"" + body + "\"", dump_json(json(text)));

        // Lines ended by "\n" and "\r\n", the text split at each of its line ends too.
        const std::string lines = text + "\n" + text + "\r\n" + "\n" + text.substr(pad) + "\n";
        // The expected output splits lines at each "\n", drops one "\r" just before it, dumps each
        // line and follows it with a comma.
        std::string want;
        std::size_t from = 0;
        for (std::size_t end; (end = lines.find('\n', from)) != std::string::npos; from = end + 1) {
          std::string line = lines.substr(from, end - from);
          // When text 4 ends in "\r" (pad a multiple of 3), that byte falls just before "\n" and
          // goes with the line end.
          if (line.ends_with('\r')) line.pop_back();
          want += dump_json(json(line)) + ",";
        }
        std::string got(6 * lines.size() + 16, '\0');
        got.resize(static_cast<std::size_t>(write_json_string_lines(got.data(), lines, kernel) -
                                            got.data()));
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST(RawJsonText, DumpsAsItIs) {
  const std::string text = "[\"a\xE2\x80\xA8\",1]";
  // raw_json_text wraps bytes that dump_json writes unchanged, line separator included. js_json
  // escapes the line separator.
  const ordered_json raw = raw_json_text(std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_TRUE(is_raw_json_text(raw));
  // A binary value not made by raw_json_text is not taken for raw text.
  EXPECT_FALSE(is_raw_json_text(ordered_json::binary({1, 2})));
  EXPECT_EQ(dump_json(raw), text);
  EXPECT_EQ(js_json(raw), "[\"a\\u2028\",1]");
}

}  // namespace
}  // namespace mirval
