#include "config/embedded_config.h"

#include <gtest/gtest.h>

namespace mirval::config {
namespace {

TEST(BuildNumber, FollowsTheVersion) {
  struct Case {
    const char* version;
    std::uint64_t want;
  };
  const Case cases[] = {{"1.2.53", 153}, {"1.1.7", 7},  {"1.10.0", 900},
                        {"1.0.9", 9},    {"2.3.4", 4},  {"0.5.12", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto v = parse_semantic_version(c.version);
    ASSERT_TRUE(v);
    EXPECT_EQ(build_number(*v), c.want);
  }
}

TEST(SemanticVersion, RejectsMalformedTexts) {
  for (const char* text : {"", "1.2", "1.2.3.4", "1..3", "01.2.3", "1.2.x", "-1.2.3", "1.2.3 "})
    EXPECT_FALSE(parse_semantic_version(text)) << text;
}

TEST(EmbeddedConfig, HoldsTheIdentityAndOnlyTheMirvalScheme) {
  auto config = build_context();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->identity.product_name, "MIRVAL");
  EXPECT_EQ(config->identity.version, "1.2.53");
  EXPECT_EQ(build_number(config->identity.semantic_version), 153u);
  EXPECT_EQ(config->identity.identifier, "com.mirval.desktop");
  EXPECT_EQ(config->identity.description, "MIRVAL - your AI employee on the desktop");
  EXPECT_EQ(config->deep_link_schemes(), std::vector<std::string>{"mirval"});
  EXPECT_EQ(config->frontend_dist, "../offline");
  EXPECT_FALSE(config->content_security_policy.has_value());
  EXPECT_FALSE(config->freeze_prototype);
}

TEST(EmbeddedConfig, DecodesTheWindowIconAtItsFullSize) {
  auto icon = default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 512);
  EXPECT_EQ(icon->height, 512);
  EXPECT_EQ(icon->rgba.size(), 512u * 512u * 4u);
}

TEST(DecodePng, RejectsDataThatIsNotAnImage) {
  const unsigned char junk[] = "\x89PNG\r\n\x1a\nnot really";
  EXPECT_FALSE(decode_png(junk, sizeof junk - 1));
  EXPECT_FALSE(decode_png(junk, 4));
}

}  // namespace
}  // namespace mirval::config
