/*
 * Checks the conversion of POSIX locale strings to BCP 47 tags, and the choice of preferred
 * languages and of a regional format from locale variables. The environment comes through an
 * `EnvGetter`, so each case sets exactly the variables it names and the process environment plays
 * no part.
 */
#include "platform/gtk/gtk_locale.h"

#include <map>

#include <gtest/gtest.h>

namespace mirval::platform::gtk {
namespace {

// One table row. `name` becomes the generated test name, so it must stay a valid identifier;
// `want` of nullopt means no tag is expected.
struct LocaleCase {
  const char* name;
  const char* posix;
  std::optional<std::string> want;
};

class PosixLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(PosixLocale, ConvertsToBcp47) {
  EXPECT_EQ(bcp47_from_posix_locale(GetParam().posix), GetParam().want);
}

// A codeset and a modifier are dropped, case is normalized ("EN_us" gives "en-US") and a numeric
// region is kept. C, C.UTF-8, POSIX, an empty string and malformed input give no tag.
INSTANTIATE_TEST_SUITE_P(
    Table, PosixLocale,
    ::testing::Values(LocaleCase{"LanguageTerritoryCodeset", "pt_BR.UTF-8", "pt-BR"},
                      LocaleCase{"LanguageOnly", "es", "es"},
                      LocaleCase{"Modifier", "sr_RS@latin", "sr-RS"},
                      LocaleCase{"CodesetAndModifier", "de_DE.UTF-8@euro", "de-DE"},
                      LocaleCase{"CaseNormalized", "EN_us", "en-US"},
                      LocaleCase{"NumericRegion", "es_419", "es-419"},
                      LocaleCase{"CLocale", "C", std::nullopt},
                      LocaleCase{"CUtf8", "C.UTF-8", std::nullopt},
                      LocaleCase{"Posix", "POSIX", std::nullopt},
                      LocaleCase{"Empty", "", std::nullopt},
                      LocaleCase{"NotALanguage", "1x_YY", std::nullopt},
                      LocaleCase{"StrayPunctuation", "en_U!S", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The map is captured by value, so the getter outlives its argument. An absent name gives nullopt,
// which differs from a variable set to "", as LC_ALL is below.
EnvGetter env_of(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(PreferredLanguages, LanguageListFirstThenLocaleVariablesWithoutRepeats) {
  auto env = env_of({{"LANGUAGE", "pt_BR:pt:C:en"},
                     {"LC_ALL", ""},
                     {"LC_MESSAGES", "pt_BR.UTF-8"},
                     {"LANG", "de_DE.UTF-8"}});
  // LANGUAGE entries come first and in order, with C skipped. The empty LC_ALL adds nothing,
  // LC_MESSAGES' pt-BR is already listed, and LANG adds de-DE last.
  EXPECT_EQ(preferred_languages(env), (std::vector<std::string>{"pt-BR", "pt", "en", "de-DE"}));
}

TEST(PreferredLanguages, NothingUsableGivesNone) {
  EXPECT_TRUE(preferred_languages(env_of({{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}})).empty());
}

TEST(RegionalFormat, TakesLcAllThenLcTimeThenLang) {
  EXPECT_EQ(regional_format(env_of({{"LC_TIME", "fr_CA.UTF-8"}, {"LANG", "en_US.UTF-8"}})),
            "fr-CA");
  // LC_ALL of "C" yields no tag, so the choice falls through to LANG.
  EXPECT_EQ(regional_format(env_of({{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}})), "en-US");
  EXPECT_EQ(regional_format(env_of({})), std::nullopt);
}

}  // namespace
}  // namespace mirval::platform::gtk
