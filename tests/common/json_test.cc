#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

namespace mirval {
namespace {

using namespace std::string_literals;

TEST(ParseJson, AcceptsOneValueWithWhiteSpaceAround) {
  for (const std::string& text : {"1"s, " {\"a\":[1,2]} \n"s, "\"\\u0000\""s, "null"s}) {
    EXPECT_TRUE(parse_json(text)) << text;
  }
  EXPECT_EQ(parse_json("\"a\\u0000b\"")->get<std::string>(), "a\0b"s);
}

TEST(ParseJson, RefusesTrailingBytesEvenAfterANul) {
  for (const std::string& text :
       {"{\"a\":1}junk"s, "{\"a\":1}\0junk"s, "{\"a\":1}\0"s, "\0"s, "\"a\0b\""s, "1 2"s, ""s}) {
    EXPECT_FALSE(parse_json(text)) << testing::PrintToString(text);
  }
}

TEST(JsJson, EscapesLineSeparatorsThatWouldEndAScriptLine) {
  EXPECT_EQ(js_string("a\u2028b\u2029c\"\\"), R"("a\u2028b\u2029c\"\\")");
  EXPECT_EQ(dump_json(json("a\u2028")), "\"a\u2028\"");
}

TEST(DumpJson, ReplacesInvalidUtf8) {
  EXPECT_EQ(dump_json(json("a\xFF"s)), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(js_json(ordered_json{{"b", 1}, {"a", "\xC3"s}}), "{\"b\":1,\"a\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace mirval
