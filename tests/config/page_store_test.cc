#include "config/page_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/test_app.h"

namespace mirval::config {
namespace {

const std::vector<std::string> STORED = {
    "/index.html",
    "/offline.html",
    "/approval.html",
    "/update.html",
    "/limit.html",
    "/settings.html",
    "/assets/mirval_logo.png",
    "/assets/mirval_logo_new.png",
    "/assets/mirval_hero.mp4",
    "/assets/mirval_hero_first.jpg",
    "/assets/mirval_hero_last.jpg",
    "/avatar.png",
};

std::string source_of(const std::string& key) {
  return testing::read_test_file(std::string(MIRVAL_SOURCE_DIR) + "/offline" + key);
}

TEST(PageStore, HoldsExactlyTheTwelveFilesByteForByte) {
  std::set<std::string> keys;
  for (const EmbeddedAsset& asset : embedded_assets()) keys.emplace(asset.path);
  EXPECT_EQ(keys, std::set<std::string>(STORED.begin(), STORED.end()));
  EXPECT_EQ(embedded_assets().size(), 12u);
  for (const std::string& key : STORED) {
    SCOPED_TRACE(key);
    auto bytes = asset_lookup(key);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(*bytes == source_of(key)) << "stored bytes differ from the source";
  }
}

// The kind and size of a stored image, read from its header: "png <w>x<h> rgba" (colour type 6
// with 8-bit samples) or "jpeg <w>x<h>"; "?" for anything else.
std::string image_shape(const std::string& bytes) {
  auto be = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
  };
  if (bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.size() >= 26 &&
      bytes.compare(12, 4, "IHDR") == 0) {
    const bool rgba = bytes[24] == 8 && bytes[25] == 6;
    return "png " + std::to_string(be(16, 4)) + "x" + std::to_string(be(20, 4)) +
           (rgba ? " rgba" : " not-rgba");
  }
  if (bytes.starts_with("\xFF\xD8")) {
    // Segments after the start marker until a start-of-frame (baseline or progressive).
    for (std::size_t at = 2; at + 9 <= bytes.size();) {
      if (static_cast<unsigned char>(bytes[at]) != 0xFF) break;
      const unsigned marker = static_cast<unsigned char>(bytes[at + 1]);
      if (marker == 0xC0 || marker == 0xC2)
        return "jpeg " + std::to_string(be(at + 7, 2)) + "x" + std::to_string(be(at + 5, 2));
      at += 2 + be(at + 2, 2);
    }
  }
  return "?";
}

TEST(PageStore, ImagesHaveTheKindAndSizeTheirPagesExpect) {
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/mirval_logo.png", "png 1536x568 rgba"},
      {"/assets/mirval_logo_new.png", "png 520x192 rgba"},
      {"/assets/mirval_hero_first.jpg", "jpeg 864x496"},
      {"/assets/mirval_hero_last.jpg", "jpeg 864x496"},
      {"/avatar.png", "png 1024x1024 rgba"},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    auto bytes = asset_lookup(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(image_shape(*bytes), want);
  }
}

std::size_t stored_size(std::string_view path) {
  for (const EmbeddedAsset& asset : embedded_assets()) {
    if (asset.path == path) return asset.size;
  }
  return 0;
}

TEST(PageStore, MediaIsStoredSoThatDecodingIsACopy) {
  for (const EmbeddedAsset& asset : embedded_assets()) {
    std::string_view path = asset.path;
    if (path.ends_with(".html")) continue;
    SCOPED_TRACE(std::string(path));
    // Uncompressed meta-blocks of 64 KiB: three header bytes each, and one closing byte.
    std::size_t blocks = (asset.size + 0xFFFF) / 0x10000;
    EXPECT_EQ(asset.data.size(), asset.size + 3 * blocks + 1);
    std::string source = source_of(std::string(path));
    std::string_view first_block(reinterpret_cast<const char*>(asset.data.data()) + 3,
                                 std::min<std::size_t>(asset.size, 0x10000));
    EXPECT_TRUE(first_block == std::string_view(source).substr(0, first_block.size()));
  }
  EXPECT_GT(stored_size("/avatar.png"), 0x10000u) << "one file should span several blocks";
}

TEST(PageStore, LookupIsByExactPath) {
  EXPECT_TRUE(asset_lookup("/index.html"));
  for (const char* path : {"index.html", "/index.htmx", "/INDEX.HTML", "/index.html/", "", "/",
                           "/assets", "//index.html", "/./index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(asset_lookup(path));
  }
  EXPECT_FALSE(asset_lookup(std::string("/index.html\0", 12)));
}

struct ServeCase {
  const char* name;
  const char* path;
  const char* served;  // the stored file whose bytes come back
  const char* content_type;
};

// clang-format off
const ServeCase SERVE_CASES[] = {
  {"Root", "/", "/index.html", "text/html"},
  {"EmptyPath", "", "/index.html", "text/html"},
  {"StartPage", "/index.html", "/index.html", "text/html"},
  {"NoLeadingSlash", "index.html", "/index.html", "text/html"},
  {"PageWithoutExtension", "/settings", "/settings.html", "text/html"},
  {"PageWithTrailingSlash", "/settings/", "/settings.html", "text/html"},
  {"OfflinePage", "/offline.html", "/offline.html", "text/html"},
  {"FolderWithoutIndex", "/assets/", "/index.html", "text/html"},
  {"MissingPage", "/nope.html", "/index.html", "text/html"},
  {"MissingWithoutExtension", "/nope", "/index.html", "text/html"},
  {"MissingImage", "/assets/missing.png", "/index.html", "text/html"},
  {"EncodedDot", "/settings%2Ehtml", "/settings.html", "text/html"},
  {"EncodedDotLowerCase", "/settings%2ehtml", "/settings.html", "text/html"},
  {"EncodedSlash", "/assets%2Fmirval_logo.png", "/assets/mirval_logo.png", "image/png"},
  {"InvalidUtf8", "/%FF", "/index.html", "text/html"},
  {"RightLengthWrongBytes", "/index.htmx", "/index.html", "text/html"},
  {"CaseMatters", "/SETTINGS.html", "/index.html", "text/html"},
  {"DoubleSlash", "//settings.html", "/index.html", "text/html"},
  {"Logo", "/assets/mirval_logo.png", "/assets/mirval_logo.png", "image/png"},
  {"DarkLogo", "/assets/mirval_logo_new.png", "/assets/mirval_logo_new.png", "image/png"},
  {"Video", "/assets/mirval_hero.mp4", "/assets/mirval_hero.mp4", "video/mp4"},
  {"Poster", "/assets/mirval_hero_first.jpg", "/assets/mirval_hero_first.jpg", "image/jpeg"},
  {"Still", "/assets/mirval_hero_last.jpg", "/assets/mirval_hero_last.jpg", "image/jpeg"},
  {"Avatar", "/avatar.png", "/avatar.png", "image/png"},
};
// clang-format on

class ServeLocalPath : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeLocalPath, ServesTheFirstStoredCandidate) {
  const ServeCase& c = GetParam();
  platform::LocalResponse response = serve_local_path(c.path);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, c.content_type);
  EXPECT_TRUE(response.body == source_of(c.served)) << "served another file than " << c.served;
  EXPECT_TRUE(response.headers.empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, ServeLocalPath, ::testing::ValuesIn(SERVE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

const EmbeddedAsset& stored(std::string_view path) {
  for (const EmbeddedAsset& asset : embedded_assets()) {
    if (asset.path == path) return asset;
  }
  throw std::runtime_error("not stored");
}

TEST(PageStore, DamagedStreamsCountAsMissing) {
  const EmbeddedAsset& index = stored("/index.html");
  const EmbeddedAsset& settings = stored("/settings.html");
  std::vector<unsigned char> trailing(settings.data.begin(), settings.data.end());
  trailing.push_back(0);
  std::vector<unsigned char> garbage(settings.data.size(), 0xA5);

  struct Case {
    const char* name;
    EmbeddedAsset broken;
  };
  const Case cases[] = {
      {"ends early",
       {"/settings.html", settings.data.first(settings.data.size() / 2), settings.size}},
      {"empty stream", {"/settings.html", {}, settings.size}},
      {"trailing bytes", {"/settings.html", trailing, settings.size}},
      {"malformed", {"/settings.html", garbage, settings.size}},
      {"longer than recorded", {"/settings.html", settings.data, settings.size - 1}},
      {"shorter than recorded", {"/settings.html", settings.data, settings.size + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sorted by path, as the generated table is.
    const EmbeddedAsset table[] = {index, c.broken};
    EXPECT_FALSE(asset_lookup(table, "/settings.html"));
    // The next candidate is tried, down to the start page.
    platform::LocalResponse response = serve_local_path(table, "/settings");
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body == source_of("/index.html"));
  }
}

TEST(PageStore, WithoutAStartPageAnswers500) {
  const EmbeddedAsset table[] = {stored("/settings.html")};
  struct Case {
    const char* path;
    const char* body;
  };
  const Case cases[] = {
      {"/nope", "asset not found: nope"},
      {"/", "asset not found: index.html"},
      {"/a%20b/", "asset not found: a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::LocalResponse response = serve_local_path(table, c.path);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, c.body);
  }
  EXPECT_EQ(serve_local_path(table, "/settings").status, 200);
}

TEST(PageStore, ContentTypeFromBytesThenExtension) {
  struct Case {
    std::string bytes;
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n....", "/x.html", "image/png"},
      {"\xFF\xD8\xFF\xE0....", "/x", "image/jpeg"},
      {std::string("\0\0\0\x20"
                   "ftypisom....",
                   16),
       "/x.png", "video/mp4"},
      {"<!doctype html>", "/x.html", "text/html"},
      {"body{}", "/x.css", "text/css"},
      {"x", "/x.JS", "text/javascript"},
      {"{}", "/x.json", "application/json"},
      {"<svg/>", "/x.svg", "image/svg+xml"},
      {"x", "/x", "text/html"},
      {"x", "/x.unknown", "text/html"},
      {"x", "/a.css/x", "text/html"},
      {"x", "/assets/x.png", "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.bytes, c.path), c.want);
  }
}

}  // namespace
}  // namespace mirval::config
