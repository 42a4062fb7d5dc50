/*
 * Checks the text written into desktop entry files: exec_value quotes an argument list for an Exec
 * line and appends a field code, and DesktopFile escapes each value set_string stores, which
 * raw_value and text() then return.
 */
#include "platform/gtk/gtk_desktop_entry.h"

#include <gtest/gtest.h>

namespace mirval::platform::gtk {
namespace {

struct ExecCase {
  const char* name;
  std::vector<std::string> argv;
  // Added after the arguments with one space; an empty one adds nothing, so "SpaceQuoted" ends at
  // "--minimized".
  const char* field_code;
  const char* want;
};

class ExecValues : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecValues, QuoteAsTheSpecAsks) {
  // "/opt/100%/mirval" has no space, so it is not quoted, but its % becomes %% so it is not read
  // as a field code.
  EXPECT_EQ(exec_value(GetParam().argv, GetParam().field_code), GetParam().want);
}

// https://specifications.freedesktop.org/desktop-entry-spec/latest/exec-variables.html: a
// literal backslash inside quotes takes four in the file (quoting, then string escaping).
INSTANTIATE_TEST_SUITE_P(
    Table, ExecValues,
    ::testing::Values(
        ExecCase{"PlainWithFieldCode", {"/opt/mirval/mirval"}, "%u", "/opt/mirval/mirval %u"},
        ExecCase{"SpaceQuoted", {"/opt/my apps/mirval", "--minimized"}, "",
                 "\"/opt/my apps/mirval\" --minimized"},
        ExecCase{"PercentDoubled", {"/opt/100%/mirval"}, "%u", "/opt/100%%/mirval %u"},
        ExecCase{"ReservedCharacters", {"/a/$HOME`x`\"q\""}, "",
                 "\"/a/\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"\""},
        ExecCase{"Backslash", {"/a\\b"}, "", "\"/a\\\\\\\\b\""},
        ExecCase{"EmptyArgument", {"/bin/x", ""}, "", "/bin/x \"\""},
        ExecCase{"ShellMetacharacters", {"/bin/x", "a;rm -rf ~"}, "", "/bin/x \"a;rm -rf ~\""}),
    [](const auto& info) { return std::string(info.param.name); });

// GKeyFile escapes what a line cannot hold (a tab inside the value can stay as it is).
TEST(DesktopValues, EscapeControlsAndALeadingSpace) {
  DesktopFile file;
  file.set_string("Desktop Entry", "Name", " MIRVAL\tx\ny\\z");
  file.set_string("Desktop Entry", "Comment", "A B");
  // A leading space becomes \s, a newline \n, a backslash \\, and the tab stays.
  EXPECT_EQ(file.raw_value("Desktop Entry", "Name"), "\\sMIRVAL\tx\\ny\\\\z");
  EXPECT_EQ(file.raw_value("Desktop Entry", "Comment"), "A B");
  // Keys come out in the order they were set.
  EXPECT_EQ(file.text(), "[Desktop Entry]\nName=\\sMIRVAL\tx\\ny\\\\z\nComment=A B\n");
}

}  // namespace
}  // namespace mirval::platform::gtk
