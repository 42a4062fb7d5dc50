/*
 * Tests reading and writing the settings. `parse_settings` takes JSON text and returns a
 * `Settings` or nothing; `format_settings` writes one fixed layout; `read_settings` and
 * `save_settings` go through `settings_path` in the roaming folder of a `TestApp`. Per the rows
 * below, accepted text is either an object with a string `shortcut` and an optional boolean or
 * null `geo`, or an array of one or two such values. Any other text reads as nothing.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/app_paths.h"
#include "support/test_app.h"

namespace mirval {
namespace {

// One row of the parse table: `want` empty means the text must be rejected, and `name` becomes the
// test's suffix.
struct SettingsCase {
  const char* name;
  const char* text;
  std::optional<Settings> want;
};

class SettingsParse : public ::testing::TestWithParam<SettingsCase> {};

// The expected value and the result are both optionals, so a rejection compares equal only to an
// empty `want`.
TEST_P(SettingsParse, ReadsBothFormsAndRejectsTheRest) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_settings(c.text), c.want);
}

// The name lambda turns each row's name into its test name, so names must stay unique and made of
// letters, digits and underscores. The rows fix these rules: `geo` alone is rejected, and a
// repeated member is rejected even when it is an unknown one. Surrounding white space is allowed,
// but trailing text is not. An array must hold one or two values.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsParse,
    ::testing::Values(
        SettingsCase{"object_full", R"({"shortcut":"Alt+Space","geo":true})",
                     Settings{"Alt+Space", true}},
        SettingsCase{"object_shortcut_only", R"({"shortcut":"Alt+Space"})",
                     Settings{"Alt+Space", std::nullopt}},
        SettingsCase{"object_geo_null", R"({"shortcut":"","geo":null})", Settings{"", std::nullopt}},
        SettingsCase{"object_other_members_skipped", R"({"x":[1,{}],"shortcut":"A","geo":false})",
                     Settings{"A", false}},
        SettingsCase{"object_geo_only", R"({"geo":true})", std::nullopt},
        SettingsCase{"object_duplicate_member", R"({"shortcut":"A","shortcut":"B"})",
                     std::nullopt},
        SettingsCase{"object_duplicate_unknown_member", R"({"shortcut":"A","x":1,"x":2})",
                     std::nullopt},
        SettingsCase{"object_shortcut_not_string", R"({"shortcut":5})", std::nullopt},
        SettingsCase{"object_geo_not_bool", R"({"shortcut":"A","geo":"yes"})", std::nullopt},
        SettingsCase{"array_two", R"(["Ctrl+Alt+Space", false])", Settings{"Ctrl+Alt+Space", false}},
        SettingsCase{"array_one", R"(["Ctrl+Alt+Space"])", Settings{"Ctrl+Alt+Space", std::nullopt}},
        SettingsCase{"array_empty", "[]", std::nullopt},
        SettingsCase{"array_three", R"(["A", true, 1])", std::nullopt},
        SettingsCase{"white_space_around", " \t\r\n{\"shortcut\":\"A\"}\n ",
                     Settings{"A", std::nullopt}},
        SettingsCase{"trailing_text", R"({"shortcut":"A"} x)", std::nullopt},
        SettingsCase{"not_json", "shortcut=A", std::nullopt},
        SettingsCase{"scalar", "\"A\"", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Default `Settings` holds the shortcut "Ctrl+Shift+Space" with `geo` unset, which is written as
// null. Quote, backslash and newline come out escaped, while non-ASCII bytes pass through raw.
// There is no newline after the closing brace.
TEST(SettingsFormat, WritesExactlyFourLines) {
  EXPECT_EQ(format_settings(Settings{}),
            "{\n  \"shortcut\": \"Ctrl+Shift+Space\",\n  \"geo\": null\n}");
  EXPECT_EQ(format_settings(Settings{"a\"b\\c\n\xC3\xA9", false}),
            "{\n  \"shortcut\": \"a\\\"b\\\\c\\n\xC3\xA9\",\n  \"geo\": false\n}");
  EXPECT_EQ(format_settings(Settings{"", true}), "{\n  \"shortcut\": \"\",\n  \"geo\": true\n}");
}

// A fresh `TestApp` has no settings file yet, so the first read must fall back to the defaults.
TEST(SettingsFile, SavesAndReadsBackThroughTheRoamingFolder) {
  testing::TestApp t;
  EXPECT_EQ(read_settings(t.app()), Settings{});  // missing file
  save_settings(t.app(), Settings{"Alt+Space", true});
  EXPECT_EQ(testing::read_test_file(t.roaming_file("settings.json")),
            "{\n  \"shortcut\": \"Alt+Space\",\n  \"geo\": true\n}");
  EXPECT_EQ(read_settings(t.app()), (Settings{"Alt+Space", true}));

  // Not UTF-8: the defaults, and the file is left alone.
  testing::write_test_file(t.roaming_file("settings.json"), "{\"shortcut\":\"\xFF\"}");
  // Bytes that are not valid UTF-8 make the whole file read as defaults, not as a partial value.
  EXPECT_EQ(read_settings(t.app()), Settings{});
  // Reading never rewrites the bad file; it stays byte for byte as written.
  EXPECT_EQ(testing::read_test_file(t.roaming_file("settings.json")), "{\"shortcut\":\"\xFF\"}");
}

TEST(SettingsFile, NoRoamingFolderReadsDefaultsAndWritesNothing) {
  testing::TestApp t;
  // With no roaming folder there is no settings path, so the save just below has nowhere to write
  // and the read still yields the defaults.
  t.platform().headless_folders().roaming.reset();
  EXPECT_FALSE(settings_path(t.app()).has_value());
  save_settings(t.app(), Settings{"Alt+Space", true});
  EXPECT_EQ(read_settings(t.app()), Settings{});
}

}  // namespace
}  // namespace mirval
