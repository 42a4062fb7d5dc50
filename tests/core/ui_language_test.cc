/*
 * Tests the chain from language choice to texts. `ui_locale_for` picks a lower-case locale from
 * the account preference or, failing that, the system's languages. `ui_language_for_locale`
 * reduces that locale to one of "br", "pt", "es" or "en". `ui_strings_for` and
 * `texts_for_language` map that code to a table, falling back to English. `lang_region_script_for`
 * and `user_region_for` build the page's start-up script from the language and the system region.
 * `FakeLocaleSource` feeds each step fixed answers or errors.
 */
#include "core/ui_language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/locale_source.h"

namespace mirval {
namespace {

// The ellipsis as its UTF-8 bytes, used to require a single character rather than three dots at
// the end of menu labels.
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// Answers with fixed values, or fails when a value is an error.
class FakeLocaleSource final : public platform::LocaleSource {
 public:
  // Either answer may be an error, which lets the failing system calls be tested.
  FakeLocaleSource(Result<std::vector<std::string>> languages, Result<std::string> region)
      : m_languages(std::move(languages)), m_region(std::move(region)) {}

  Result<std::vector<std::string>> preferred_ui_languages() override { return m_languages; }
  Result<std::string> user_default_locale() override { return m_region; }

 private:
  Result<std::vector<std::string>> m_languages;
  Result<std::string> m_region;
};

using Names = std::vector<std::string>;
// Serves both as a failing system language list in the rows and as the region in every row of the
// first test.
const Error FAILS("the system call failed");

TEST(UiLanguage, LocaleAndLanguageFollowPreferenceThenSystem) {
  struct Case {
    const char* name;
    std::optional<std::string> preference;
    Result<Names> system;
    std::string want_locale;
    std::string want_language;
  };
  // The rows fix these rules. A preference counts only when it is exactly one of the account
  // codes, so "fr", "pt-BR" and "BR" all fall through to the system. "br" becomes "pt-br" and "pt"
  // becomes "pt-pt". From the system, the first name that is non-empty and valid UTF-8 is taken,
  // lower-cased. If the system fails or has no names, the locale is "" and the language is "en".
  // "br" is found even when more subtags follow it.
  const Case cases[] = {
      {"pref_br_over_english_system", "br", Names{"en-US"}, "pt-br", "br"},
      {"pref_pt", "pt", Names{"en-US"}, "pt-pt", "pt"},
      {"pref_es", "es", Names{"pt-BR"}, "es", "es"},
      {"pref_en", "en", Names{"pt-BR"}, "en", "en"},
      {"pref_needs_no_system", "br", FAILS, "pt-br", "br"},
      {"unknown_pref_falls_to_system", "fr", Names{"es-MX"}, "es-mx", "es"},
      {"long_pref_falls_to_system", "pt-BR", Names{"en-US"}, "en-us", "en"},
      {"upper_case_pref_falls_to_system", "BR", Names{"es-ES"}, "es-es", "es"},
      {"system_pt_br_first", std::nullopt, Names{"pt-BR", "en-US"}, "pt-br", "br"},
      {"system_pt_pt", std::nullopt, Names{"pt-PT"}, "pt-pt", "pt"},
      {"system_pt_ao", std::nullopt, Names{"pt-AO"}, "pt-ao", "pt"},
      {"system_br_not_last", std::nullopt, Names{"pt-BR-u-ca-gregory"}, "pt-br-u-ca-gregory", "br"},
      {"system_es_mx", std::nullopt, Names{"es-MX"}, "es-mx", "es"},
      {"system_es_419", std::nullopt, Names{"es-419"}, "es-419", "es"},
      {"system_fr_fr", std::nullopt, Names{"fr-FR"}, "fr-fr", "en"},
      {"system_en_gb", std::nullopt, Names{"en-GB", "pt-BR"}, "en-gb", "en"},
      {"system_fails", std::nullopt, FAILS, "", "en"},
      {"system_has_none", std::nullopt, Names{}, "", "en"},
      {"empty_names_skipped", std::nullopt, Names{"", "es-ES"}, "es-es", "es"},
      {"ill_formed_names_skipped", std::nullopt, Names{"pt\xFF", "es-ES"}, "es-es", "es"},
      {"one_byte_locale", std::nullopt, Names{"p"}, "p", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The region always fails here, so the locale never depends on it.
    FakeLocaleSource source(c.system, FAILS);
    const std::string locale = ui_locale_for(c.preference, source);
    EXPECT_EQ(locale, c.want_locale);
    // Example: preference "fr" is unknown, so system "es-MX" gives locale "es-mx", and its first
    // two letters give "es".
    EXPECT_EQ(ui_language_for_locale(locale), c.want_language);
  }
}

TEST(UiLanguage, InitScriptCarriesLanguageAndRegion) {
  // The script sets two window globals, each value as a double-quoted string literal.
  EXPECT_EQ(lang_region_script_for("br", "pt-BR"),
            R"(window.__MIR_LANG__="br";window.__MIR_REGION__="pt-BR";)");
  // Values are script string literals, never spliced in raw.
  EXPECT_EQ(lang_region_script_for("en", "a\"b\\\n"),
            R"(window.__MIR_LANG__="en";window.__MIR_REGION__="a\"b\\\n";)");

  // A Brazilian account on an English system: the language follows the account, the region the
  // system, with its letter case.
  FakeLocaleSource english(Names{"en-US"}, std::string("en-US"));
  // "br" becomes locale "pt-br" and then language "br".
  const std::string lang = ui_language_for_locale(ui_locale_for("br", english));
  // The region keeps the system's letter case, "en-US", unlike the lower-cased locale.
  EXPECT_EQ(lang_region_script_for(lang, user_region_for(english)),
            R"(window.__MIR_LANG__="br";window.__MIR_REGION__="en-US";)");

  FakeLocaleSource no_region(Names{"es-MX"}, FAILS);
  // A failing region lookup gives an empty region, not an error, and the script still sets it to
  // "".
  EXPECT_EQ(user_region_for(no_region), "");
  EXPECT_EQ(lang_region_script_for("es", user_region_for(no_region)),
            R"(window.__MIR_LANG__="es";window.__MIR_REGION__="";)");

  FakeLocaleSource garbled(Names{}, std::string("pt-\xFF"));
  // An invalid byte in the region is replaced by a three-byte sequence rather than dropped or
  // passed through.
  EXPECT_EQ(user_region_for(garbled), "pt-\xEF\xBF\xBD");
}

TEST(UiLanguage, TablesHoldEachLanguagesTexts) {
  struct Case {
    const char* language;
    std::size_t index;
    std::string_view want;
  };
  // Indexes are positions in `UI_STRINGS_FIELDS` order, read by `ui_string_at`. Brazilian and
  // European Portuguese differ at positions 0, 2 and 8, and both kinds of code land on the right
  // one.
  const Case cases[] = {
      {"br", 2, "Exibir"},
      {"pt", 2, "Ver"},
      {"pt", 0, "Ficheiro"},
      {"br", 0, "Arquivo"},
      {"es", 0, "Archivo"},
      {"en", 0, "File"},
      {"br", 8, "Configurações"},
      {"pt", 8, "Definições"},
      {"en", 7, "Open file\xE2\x80\xA6"},
      {"pt", 40, "Procurar\xE2\x80\xA6"},
      {"en", 39, "Couldn't save:"},
      {"en", 52, "Delete this conversation? This can't be undone."},
      {"es", 52, "¿Eliminar esta conversación? No se puede deshacer."},
      {"br", 53, "Link copiado"},
      // Codes without a table of their own read English.
      {"fr", 2, "View"},
      {"", 2, "View"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.index));
    EXPECT_EQ(ui_string_at(ui_strings_for(c.language), c.index), c.want);
  }
  // The named fields and the positions are the same entries.
  EXPECT_EQ(ui_strings_for("br").view, "Exibir");
  // The named field and its position give the same text.
  EXPECT_EQ(ui_strings_for("pt").file, "Ficheiro");

  // Each language's `open_file` and `find` must end in the single ellipsis, and `find` must not
  // end in three dots.
  for (const char* language : {"en", "es", "br", "pt"}) {
    SCOPED_TRACE(language);
    const UiStrings& strings = ui_strings_for(language);
    EXPECT_TRUE(ends_with(strings.open_file, ELLIPSIS));
    EXPECT_TRUE(ends_with(strings.find, ELLIPSIS));
    EXPECT_FALSE(ends_with(strings.find, "..."));
  }
  // The Spanish delete confirmation keeps its opening mark as its very first bytes.
  EXPECT_TRUE(starts_with(ui_strings_for("es").delete_confirm, "\xC2\xBF"));
}

TEST(UiLanguage, EveryLanguageHasEveryEntry) {
  // The order here is only for the trace labels, which give the index `t`, not the language.
  const UiStrings* tables[] = {&ui_strings_for("en"), &ui_strings_for("es"), &ui_strings_for("br"),
                               &ui_strings_for("pt")};
  for (std::size_t t = 0; t < std::size(tables); ++t) {
    for (std::size_t i = 0; i < UI_STRINGS_COUNT; ++i) {
      SCOPED_TRACE(std::to_string(t) + " " + std::string(UI_STRINGS_FIELDS[i].name));
      const std::string_view text = ui_string_at(*tables[t], i);
      // Each entry must be non-empty, valid UTF-8, and free of white space at either end.
      EXPECT_FALSE(text.empty());
      EXPECT_TRUE(is_valid_utf8(text));
      EXPECT_EQ(trim_white_space(text), text);
    }
    // Each table is compared with every earlier one, so no two languages share one instance.
    for (std::size_t u = 0; u < t; ++u) EXPECT_NE(tables[t], tables[u]);
  }
}

// The compiled tables hold exactly the data file's text, byte for byte, in its order.
TEST(UiLanguage, CompiledTablesMatchDataFile) {
  auto text = read_file(MIRVAL_SOURCE_DIR "/src/core/strings/ui_texts.json");
  ASSERT_TRUE(text.has_value());
  auto doc = parse_json(*text);
  ASSERT_TRUE(doc.has_value());
  const json& table = (*doc)["ui_strings"];
  // The main table's language order, en, es, br, pt, differs from the tray's; each table keeps its
  // own order.
  ASSERT_EQ(table["languages"], json({"en", "es", "br", "pt"}));
  const json& entries = table["entries"];
  // A count mismatch stops the test before the loop below could index past the compiled fields.
  ASSERT_EQ(entries.size(), UI_STRINGS_COUNT);
  for (std::size_t i = 0; i < UI_STRINGS_COUNT; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i]["field"].get<std::string>(), UI_STRINGS_FIELDS[i].name);
    for (const char* language : {"en", "es", "br", "pt"}) {
      SCOPED_TRACE(language);
      EXPECT_EQ(ui_string_at(ui_strings_for(language), i), entries[i][language].get<std::string>());
    }
  }
}

// Every text table goes through this one rule, the tray's and the notices' alike.
TEST(UiLanguage, OneRuleFromLocaleToLanguage) {
  // "pt-latn-br" yields "br", so a script subtag between the two does not hide the region. "PT-BR"
  // yields "en" because matching is case-sensitive and nothing is lower-cased here.
  const std::pair<const char*, const char*> cases[] = {
      {"pt-br", "br"},
      {"pt-latn-br", "br"},
      {"pt-pt", "pt"},
      {"pt", "pt"},
      {"pt-ao", "pt"},
      {"es", "es"},
      {"es-419", "es"},
      {"en-us", "en"},
      {"fr-fr", "en"},
      {"", "en"},
      {"p", "en"},
      {"PT-BR", "en"},
      {"pt\xC3\xA9", "pt"},
      // A continuation byte after two bytes: those two end no language name.
      {"pt\x80", "en"},
      {"es\xA9-x", "en"},
  };
  for (const auto& [locale, want] : cases) {
    SCOPED_TRACE(locale);
    // A bare language code works as a locale, as the tray and main table lookups above rely on.
    EXPECT_EQ(ui_language_for_locale(locale), want);
  }
}

TEST(UiLanguage, TablesWithoutALanguageFallBack) {
  struct Case {
    const char* language;
    const UiStrings* main;
    const TrayTexts* tray;
  };
  // Lookup needs an exact code with no case folding, so "EN" reaches English only through the
  // fallback. The tray table has no "br", and "br" still reaches its Portuguese instance.
  const Case cases[] = {
      {"en", &UI_STRINGS_EN, &TRAY_TEXTS_EN},
      {"es", &UI_STRINGS_ES, &TRAY_TEXTS_ES},
      {"pt", &UI_STRINGS_PT, &TRAY_TEXTS_PT},
      // A table with one Portuguese instance serves it to Brazilian users.
      {"br", &UI_STRINGS_BR, &TRAY_TEXTS_PT},
      {"fr", &UI_STRINGS_EN, &TRAY_TEXTS_EN},
      {"", &UI_STRINGS_EN, &TRAY_TEXTS_EN},
      {"EN", &UI_STRINGS_EN, &TRAY_TEXTS_EN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(&texts_for_language(UI_STRINGS_LANGUAGES, c.language), c.main);
    // `texts_for_language` takes a table's language list, so the same code picks within each table
    // separately.
    EXPECT_EQ(&texts_for_language(TRAY_TEXTS_LANGUAGES, c.language), c.tray);
  }
}

TEST(UiLanguage, AccountLanguagesAreTheFourCodes) {
  for (const char* code : {"pt", "br", "en", "es"}) EXPECT_TRUE(is_account_language(code)) << code;
  // Matching is exact: no trimming, no case folding, no region subtag, and no prefix.
  for (const char* code : {"", "fr", "PT", "pt-br", " pt", "e"}) {
    EXPECT_FALSE(is_account_language(code)) << code;
  }
}

}  // namespace
}  // namespace mirval
