/*
 * Table-driven checks of read_command_line, plus one check of the version and help texts built
 * from an AppIdentity. Each case puts the program name in front, as argv does, then compares the
 * action chosen and the list of options that were not recognised.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirval {
namespace {

// One row: the suffix for the test's name, the arguments that follow the program name, the action
// expected, and the unknown options expected in the order they were given.
struct Case {
  const char* name;
  std::vector<std::string> args;
  CommandLineAction action;
  std::vector<std::string> unknown;
};

class ReadCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(ReadCommandLine, AnswersWhatTheStartAsks) {
  const Case& c = GetParam();
  // The program name sits at index 0, so the cases list only what follows it and read as the user
  // would type them.
  std::vector<std::string> args = {"mirval"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CommandLine line = read_command_line(args);
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.unknown, c.unknown);
}

// The cases show four rules. The first help or version request wins. --goto takes its next word as
// its value even when that word starts with a dash. Links, a lone dash and plain words are not
// options. Unknown options are kept in order, while --minimized is a known option and is left out
// of the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCommandLine,
    ::testing::Values(
        Case{"Nothing", {}, CommandLineAction::Run, {}},
        Case{"LongHelp", {"--help"}, CommandLineAction::PrintHelp, {}},
        Case{"ShortHelp", {"-h"}, CommandLineAction::PrintHelp, {}},
        Case{"LongVersion", {"--version"}, CommandLineAction::PrintVersion, {}},
        Case{"ShortVersion", {"-v"}, CommandLineAction::PrintVersion, {}},
        Case{"FirstAskWins", {"--version", "--help"}, CommandLineAction::PrintVersion, {}},
        Case{"HelpAfterTheProgramsOptions",
             {"--minimized", "--goto", "https://app.mirval.example/chat", "-h"},
             CommandLineAction::PrintHelp,
             {}},
        // A --goto value that looks like an option is the value, not a request for help.
        Case{"GotoValueIsNoOption", {"--goto", "--help"}, CommandLineAction::Run, {}},
        Case{"LinkAndWords", {"mirval://chat/1", "-", "word"}, CommandLineAction::Run, {}},
        Case{"UnknownOptionsAreNamedInOrder",
             {"--bogus", "--minimized", "-x", "--gapplication-service"},
             CommandLineAction::Run,
             {"--bogus", "-x", "--gapplication-service"}},
        // "--help=1" is not GLib's --help either.
        Case{"OptionWithAValueIsUnknown", {"--help=1"}, CommandLineAction::Run, {"--help=1"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(CommandLineTexts, NameTheProgramAndItsOptions) {
  config::AppIdentity identity;
  identity.product_name = "MIRVAL";
  identity.version = "1.2.53";
  identity.description = "MIRVAL - your AI employee on the desktop";
  // The version text is the product name and the version joined by a space, with a newline at the
  // end.
  EXPECT_EQ(version_text(identity), "MIRVAL 1.2.53\n");
  const std::string help = help_text(identity);
  for (const char* word : {"--minimized", "--goto URL", "--help", "--version", "mirval://"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace mirval
