#include "files/text_prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/file_io.h"
#include "common/text.h"
#include "support/test_app.h"

namespace mirval::files {
namespace {

using mirval::testing::TempDir;
using mirval::testing::write_test_file;

struct Utf8Case {
  const char* name;
  std::string bytes;
};

const Utf8Case UTF8_CASES[] = {
    {"ascii", "plain text\n"},
    {"two_byte", "caf\xC3\xA9 na\xC3\xAFve"},
    {"three_byte", "\xE2\x82\xAC 5 \xE6\x97\xA5\xE6\x9C\xAC"},
    {"four_byte", "a\xF0\x9F\x98\x80z\xF4\x8F\xBF\xBF"},
    {"lone_continuation",
     "ab\x80"
     "cd"},
    {"overlong_two_byte", "\xC0\xAF"},
    {"overlong_three_byte", "\xE0\x80\xAF"},
    {"surrogate", "x\xED\xA0\x80y"},
    {"past_u10ffff", "\xF4\x90\x80\x80"},
    {"f5_lead", "\xF5\x80\x80\x80"},
    {"ff_byte", "abc\xFF"},
    {"cut_at_end", "euro \xE2\x82"},
    {"cut_before_ascii",
     "\xE2\x82"
     "A tail"},
    {"four_byte_cut_by_lead", "\xF0\x9F\xC3\xA9"},
    {"nul_is_text", std::string("a\0b", 3)},
    {"two_byte_bounds", "\xC2\x80 \xDF\xBF"},
    {"two_byte_without_continuation",
     "\xC2"
     "A"},
    {"three_byte_bounds", "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF"},
    {"e0_overlong_edge", "\xE0\x9F\xBF"},
    {"ed_surrogate_edge", "\xED\xA0\x80"},
    {"three_byte_bad_last", "\xE1\x80\xC0"},
    {"four_byte_bounds", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
    {"f0_overlong", "\xF0\x8F\xBF\xBF"},
};

// Every way of cutting the bytes into two pieces, and byte by byte, agrees with the check of the
// whole text, and keeps the same characters.
TEST(Utf8PrefixReader, AgreesWithTheWholeTextWhereverThePiecesAreCut) {
  for (const auto& c : UTF8_CASES) {
    SCOPED_TRACE(c.name);
    const bool want = is_valid_utf8(c.bytes);
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      Utf8PrefixReader reader(3);
      const bool fed = reader.feed(std::string_view(c.bytes).substr(0, cut)) &&
                       reader.feed(std::string_view(c.bytes).substr(cut));
      EXPECT_EQ(fed && reader.finish(), want);
      if (want) {
        EXPECT_EQ(reader.text(), truncate_scalars(c.bytes, 3));
      }
    }
    Utf8PrefixReader bytewise(1000);
    bool ok = true;
    for (char b : c.bytes) ok = bytewise.feed(std::string_view(&b, 1)) && ok;
    EXPECT_EQ(ok && bytewise.finish(), want);
    if (want) {
      EXPECT_EQ(bytewise.text(), c.bytes);
    }
  }
}

// The check's verdicts against the WHATWG decoder's: a text is UTF-8 when decoding replaces
// nothing.
TEST(Utf8PrefixReader, VerdictsAgreeWithTheDecoder) {
  for (const auto& c : UTF8_CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), lossy_utf8(c.bytes) == c.bytes);
  }
}

TEST(Utf8PrefixReader, StaysRefusedAfterABadByte) {
  Utf8PrefixReader reader(10);
  EXPECT_FALSE(reader.feed("a\xFF"));
  EXPECT_FALSE(reader.feed("plain"));
  EXPECT_FALSE(reader.finish());
}

TEST(Utf8PrefixReader, KeepsWholeCharactersOnly) {
  // Four characters of 1, 2, 3 and 4 bytes, fed one byte at a time.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  for (std::size_t keep = 0; keep <= 5; ++keep) {
    SCOPED_TRACE(keep);
    Utf8PrefixReader reader(keep);
    for (char b : text) ASSERT_TRUE(reader.feed(std::string_view(&b, 1)));
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(reader.text(), truncate_scalars(text, keep));
    EXPECT_EQ(count_scalars(reader.text()), std::min<std::size_t>(keep, 4));
  }
}

// The reader gets checked paths, which are canonical: the temporary folder may lie behind a link.
class ReadTextPrefix : public ::testing::Test {
 protected:
  std::string at(std::string_view name) const { return join_path(base, name); }
  TempDir dir;
  std::string base = *canonical_path(dir.path());
};

// Files larger than one read, with a character across every likely buffer boundary and the one
// bad byte far past the characters kept.
TEST_F(ReadTextPrefix, ChecksTheWholeFileButKeepsTheStart) {
  std::string big;
  while (big.size() < 600 * 1024) big += "\xE6\x97\xA5";  // U+65E5, 3 bytes: never aligned
  write_test_file(at("big.txt"), big);
  auto text = read_text_prefix(at("big.txt"), 10);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_TRUE(text->is_text);
  EXPECT_EQ(text->text, big.substr(0, 30));

  std::string bad = big;
  bad.back() = 'x';  // cuts the last character
  write_test_file(at("bad_end.txt"), bad);
  auto cut = read_text_prefix(at("bad_end.txt"), 10);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->is_text);
  EXPECT_EQ(cut->text, "");

  write_test_file(at("empty.txt"), "");
  auto empty = read_text_prefix(at("empty.txt"), 10);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_text);
  EXPECT_EQ(empty->text, "");
}

// One bad byte anywhere, next to a read's edge or far from it, makes the file not text; a
// character split by a read's edge does not.
TEST_F(ReadTextPrefix, FindsABadByteAtAnyOffset) {
  constexpr std::size_t READ = 128 * 1024;
  std::string good;
  while (good.size() < 3 * READ) good += "line of text \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n";
  for (std::size_t edge : {READ - 3, READ - 2, READ - 1, READ, 2 * READ - 1}) {
    SCOPED_TRACE(edge);
    std::string split = good;
    split.replace(edge, 4, "\xF0\x9F\x98\x80");
    write_test_file(at("split.txt"), split);
    auto text = read_text_prefix(at("split.txt"), 5);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->is_text, lossy_utf8(split) == split);
  }
  for (std::size_t offset : {std::size_t{0}, std::size_t{7}, std::size_t{63}, std::size_t{64},
                             READ - 1, READ, READ + 1, 2 * READ + 13, good.size() - 1}) {
    for (const char* bad : {"\xFF", "\x80", "\xC3"}) {
      SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(static_cast<unsigned char>(*bad)));
      std::string text = good;
      text[offset] = *bad;
      write_test_file(at("bad.txt"), text);
      auto read = read_text_prefix(at("bad.txt"), 5);
      ASSERT_TRUE(read);
      // A continuation byte put in place of another can still make a character.
      const bool want = lossy_utf8(text) == text;
      EXPECT_EQ(read->is_text, want);
      if (*bad == '\xFF') EXPECT_FALSE(want);
      if (!want) EXPECT_EQ(read->text, "");
    }
  }
}

TEST_F(ReadTextPrefix, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  auto fifo = read_text_prefix(at("fifo"), 10);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message, "not a regular file");

  auto device = read_text_prefix("/dev/zero", 10);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, "not a regular file");

  auto folder = read_text_prefix(base, 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, Error::from_errno(EISDIR).message);
}

}  // namespace
}  // namespace mirval::files
