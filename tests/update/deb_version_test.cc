/*
 * Checks that compare_deb_versions and is_deb_version follow Debian version order, using a table
 * of pairs. Each pair is checked in both directions and also against the installed dpkg tool.
 * Separate cases show that malformed text sorts below every real version.
 */
#include "update/deb_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace mirval::update {
namespace {

// One row of the table: name becomes the test's suffix, and want is the expected sign of comparing
// a with b.
struct OrderCase {
  const char* name;
  const char* a;
  const char* b;
  int want;  // -1, 0 or 1
};

class DebVersionOrder : public ::testing::TestWithParam<OrderCase> {};

// Folds any comparison result into -1, 0 or 1, so only the direction of compare_deb_versions is
// checked, e.g. sign(-7) is -1.
int sign(int n) { return (n > 0) - (n < 0); }

// What dpkg itself says, so the table cannot drift from the tool that installs the package.
int dpkg_order(const std::string& a, const std::string& b) {
  // Runs dpkg --compare-versions through the shell. An exit status of 0 means the relation holds,
  // so dpkg must be on the path.
  const auto holds = [&](const char* op) {
    const std::string command = "dpkg --compare-versions '" + a + "' " + op + " '" + b + "'";
    return std::system(command.c_str()) == 0;
  };
  // eq is asked first, then lt. Anything else, including dpkg failing both, is read as greater,
  // giving 1.
  if (holds("eq")) return 0;
  return holds("lt") ? -1 : 1;
}

TEST_P(DebVersionOrder, FollowsDpkg) {
  const auto& c = GetParam();
  EXPECT_EQ(sign(compare_deb_versions(c.a, c.b)), c.want);
  // Swapping the arguments must flip the sign, which catches an order that is not antisymmetric.
  EXPECT_EQ(sign(compare_deb_versions(c.b, c.a)), -c.want);
  EXPECT_EQ(dpkg_order(c.a, c.b), c.want) << "the table disagrees with dpkg";
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DebVersionOrder,
    ::testing::Values(OrderCase{"Equal", "1.2.53", "1.2.53", 0},
                      OrderCase{"Patch", "1.2.53", "1.2.54", -1},
                      OrderCase{"NumbersNotText", "1.9.0", "1.10.0", -1},
                      OrderCase{"LeadingZeros", "1.02", "1.2", 0},
                      OrderCase{"ShorterIsOlder", "1.3", "1.3.0", -1},
                      OrderCase{"TildeBeforeRelease", "1.3.0~rc1", "1.3.0", -1},
                      OrderCase{"TildeBeforeTilde", "1.3.0~~", "1.3.0~", -1},
                      OrderCase{"PlusAfterRelease", "1.3.0+b1", "1.3.0", 1},
                      OrderCase{"LettersBeforeSymbols", "1.3a", "1.3+", -1},
                      OrderCase{"EpochWins", "1:1.0", "2.0", 1},
                      OrderCase{"ZeroEpochIsNone", "0:1.2.53", "1.2.53", 0},
                      OrderCase{"Revision", "1.3.0-1", "1.3.0-2", -1},
                      OrderCase{"RevisionNumbers", "1.3.0-9", "1.3.0-10", -1},
                      OrderCase{"NoRevisionBeforeOne", "1.3.0", "1.3.0-0.1", -1},
                      OrderCase{"DashInUpstream", "1.3-0-1", "1.3-1", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each malformed string must fail is_deb_version, sort below "0" and compare equal to another
// malformed string, so all invalid text forms one lowest class; the last line is a valid case that
// must pass.
TEST(DebVersion, TextThatIsNotAVersionOrdersBelowEvery) {
  for (const char* bad : {"", "x1.0", ":1.0", "a:1.0", "1.0-", "1.0 beta", "1.0_1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_deb_version(bad));
    EXPECT_LT(compare_deb_versions(bad, "0"), 0);
    EXPECT_EQ(compare_deb_versions(bad, "also bad"), 0);
  }
  EXPECT_TRUE(is_deb_version("1:1.3.0~rc1+dfsg-2"));
}

}  // namespace
}  // namespace mirval::update
