// The folder picker a page opens to authorize a folder, as the person sees it.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"

namespace mirval::testing {
namespace {

struct PickerCase {
  const char* name;
  const char* hint;    // none: the page gives no hint
  const char* folder;  // where it opens, under the home folder ("" for the home itself)
};

class GuiFolderPicker : public ::testing::TestWithParam<PickerCase> {};

// It carries the program's name and opens in a folder the person can choose, never in GTK's
// Recent view, where Open stays greyed out.
TEST_P(GuiFolderPicker, OpensTitledInAFolderThatCanBeChosen) {
  const PickerCase& c = GetParam();
  ::setenv("LANGUAGE", "en", 1);
  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", platform::LocalOrigin::origin() + "/index.html"));
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    const std::string want = std::string(home) + (*c.folder ? "/" + std::string(c.folder) : "");
    std::filesystem::create_directories(want);
    const std::string args = c.hint ? "{hint: " + js_string(c.hint) + "}" : "{}";
    std::string answer;
    std::thread page([&] {
      answer = d.call_js("main", "return await window.__DESKTOP_IPC__.invoke("
                                 "'fs_authorize_folder', " + args + ");");
    });
    const auto picker = d.cancel_folder_picker(std::chrono::seconds(10));
    page.join();
    ASSERT_TRUE(picker) << "no folder picker showed";
    EXPECT_EQ(picker->title, "MIRVAL");
    EXPECT_EQ(picker->folder, want);
    EXPECT_TRUE(picker->can_open);
    EXPECT_EQ(answer, "null");  // cancelled
  });
}

const PickerCase PICKERS[] = {
    {"hinted", "my documents", "Documents"},
    {"unhinted", nullptr, ""},
};

INSTANTIATE_TEST_SUITE_P(Hints, GuiFolderPicker, ::testing::ValuesIn(PICKERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::testing
