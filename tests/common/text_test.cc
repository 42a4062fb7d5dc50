#include "common/text.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace mirval {
namespace {

TEST(Utf8, ValidatesWellFormedText) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "abc", true},
      {"two_byte", "\xC3\xA9", true},
      {"four_byte", "\xF0\x9F\x98\x80", true},
      {"overlong", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past_max", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"lone_continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

// ASCII is skipped in words: a bad or a good sequence is seen wherever it falls against them.
TEST(Utf8, SeesEverySequenceWhereverItFallsAmongAscii) {
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t after : {0, 1, 7, 8, 9}) {
      SCOPED_TRACE(testing::Message() << before << " before, " << after << " after");
      const std::string a(before, 'a'), b(after, 'b');
      EXPECT_TRUE(is_valid_utf8(a + "\xC3\xA9" + b));
      EXPECT_TRUE(is_valid_utf8(a + "\xF0\x9F\x98\x80" + b));
      EXPECT_FALSE(is_valid_utf8(a + "\xFF" + b));
      EXPECT_FALSE(is_valid_utf8(a + "\xE2\x82" + b));
      EXPECT_FALSE(is_valid_utf8(a + "\xED\xA0\x80" + b));
    }
  }
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  // One U+FFFD for the truncated three-byte sequence, one for each stray byte.
  EXPECT_EQ(lossy_utf8("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t abc \n"), "abc");
  // U+3000 ideographic space and U+00A0 no-break space are White_Space; U+200B is not.
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x\xC2\xA0"), "x");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Scalars, TruncatesAtScalarBoundaries) {
  EXPECT_EQ(truncate_scalars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(truncate_scalars("ab", 5), "ab");
  EXPECT_EQ(count_scalars("\xF0\x9F\x98\x80x"), 2u);
}

TEST(Scalars, TruncatesBytesOnlyBetweenSequences) {
  // A cut inside U+1F600 leaves the whole of it out; one just after it keeps it.
  EXPECT_EQ(truncate_bytes("a\xF0\x9F\x98\x80", 4), "a");
  EXPECT_EQ(truncate_bytes("a\xF0\x9F\x98\x80" "b", 5), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(truncate_bytes("ab", 5), "ab");
  EXPECT_EQ(truncate_bytes("\xC3\xA9", 1), "");
}

TEST(Scalars, ReadsOneScalarAtATime) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<char32_t> want;
  };
  const Case cases[] = {
      {"Ascii", "ab", {U'a', U'b'}},
      {"EachLength", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
      // As lossy_utf8 reads them: one U+FFFD for the truncated sequence, one per stray byte.
      {"IllFormed", "\xE2\x82" "a\x80\x80", {0xFFFD, U'a', 0xFFFD, 0xFFFD}},
      {"Surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char32_t> got;
    for (std::size_t i = 0; i < c.text.size();) got.push_back(next_scalar(c.text, i));
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace mirval
