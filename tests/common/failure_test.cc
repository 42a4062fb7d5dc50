#include "common/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace mirval {
namespace {

Result<void> fails() { return Error("No such file or directory (os error 2)", 2); }
Result<int> succeeds() { return 7; }

TEST(IgnoreFailure, WritesTheReasonAndTheErrorAsOneLine) {
  ::testing::internal::CaptureStderr();
  ignore_failure(fails(), "the settings were not saved");
  ignore_failure(succeeds(), "never written");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "MIRVAL: the settings were not saved: No such file or directory (os error 2)\n");
}

TEST(FailureStreak, WritesALineWhenACallStartsFailing) {
  FailureStreak streak;
  ::testing::internal::CaptureStderr();
  for (const bool ok : {false, false, false, true, true, false, false}) {
    if (ok)
      streak.ignore_failure(succeeds(), "the tooltip was not set");
    else
      streak.ignore_failure(fails(), "the tooltip was not set");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "MIRVAL: the tooltip was not set: No such file or directory (os error 2)\n"
            "MIRVAL: the tooltip was not set: No such file or directory (os error 2)\n");
}

// A debug build stops at the fault; a release build says where it was and goes on.
TEST(Must, StopsADebugBuildAndReportsInOthers) {
  MUST(succeeds());
#if defined(NDEBUG)
  ::testing::internal::CaptureStderr();
  MUST(fails());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("failure_test.cc:"), std::string::npos) << said;
  EXPECT_NE(said.find(": fails(): No such file or directory (os error 2)\n"), std::string::npos)
      << said;
#else
  // The death test reads the child's standard error itself: a capture of the test's own around
  // it is a second capture, which GoogleTest ends the whole process for.
  EXPECT_DEATH(MUST(fails()), "failure_test\\.cc:[0-9]+: fails\\(\\): No such file");
#endif
}

}  // namespace
}  // namespace mirval
