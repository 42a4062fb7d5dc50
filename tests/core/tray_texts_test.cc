/*
 * Tests the tray text tables. `tray_texts_for_locale` returns one of three static tables, English,
 * Portuguese or Spanish, chosen from a locale's first two bytes. Those two bytes must not be
 * followed by a UTF-8 continuation byte, and anything unmatched falls back to English. Further
 * tests check that every field of every table is non-empty, valid UTF-8, and equal to the data
 * file's text. One test follows an account preference through `ui_locale_for` to show the tray and
 * main tables choosing differently.
 */
#include "core/tray_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"
#include "core/ui_language.h"
#include "platform/locale_source.h"

namespace mirval {
namespace {

// Supplies fixed system languages and always fails the region lookup; the tests here only need the
// languages.
class FakeLocaleSource final : public platform::LocaleSource {
 public:
  explicit FakeLocaleSource(std::vector<std::string> languages)
      : m_languages(std::move(languages)) {}

  Result<std::vector<std::string>> preferred_ui_languages() override { return m_languages; }
  Result<std::string> user_default_locale() override { return Error("no region"); }

 private:
  std::vector<std::string> m_languages;
};

TEST(TrayTexts, ChoosesLanguageByFirstTwoBytes) {
  struct Case {
    const char* name;
    std::string locale;
    const TrayTexts* want;
  };
  // Each row names the exact table expected, compared by address, because the function returns a
  // reference to one of the static instances rather than a copy.
  const Case cases[] = {
      {"pt_br", "pt-br", &TRAY_TEXTS_PT},
      {"pt_pt", "pt-pt", &TRAY_TEXTS_PT},
      {"pt_alone", "pt", &TRAY_TEXTS_PT},
      {"pt_then_multibyte", "pt\xC3\xA9", &TRAY_TEXTS_PT},
      {"es_mx", "es-mx", &TRAY_TEXTS_ES},
      {"es_alone", "es", &TRAY_TEXTS_ES},
      {"en_us", "en-us", &TRAY_TEXTS_EN},
      {"fr_fr", "fr-fr", &TRAY_TEXTS_EN},
      {"empty", "", &TRAY_TEXTS_EN},
      {"one_byte", "p", &TRAY_TEXTS_EN},
      // The locale is lower case by the time it gets here; no second lower-casing.
      {"upper_case", "PT-BR", &TRAY_TEXTS_EN},
      // Two bytes that end inside a character are no language code.
      {"pt_then_continuation", "pt\x80", &TRAY_TEXTS_EN},
      {"es_then_continuation", "es\xA9-x", &TRAY_TEXTS_EN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing addresses also proves that no new table is built per call.
    EXPECT_EQ(&tray_texts_for_locale(c.locale), c.want);
  }
}

TEST(TrayTexts, LabelsPerLanguage) {
  struct Case {
    const char* locale;
    std::string_view unread_word;
    std::string_view settings;
    std::string_view shortcut_conflict;
  };
  const Case cases[] = {
      {"en", "new", "Settings",
       "Another app already uses this shortcut. Pick another one from the tray icon."},
      {"pt", "novas", "Definições",
       "Este atalho já está a ser usado por outra app. Escolha outro no ícone da bandeja."},
      {"es", "nuevas", "Configuración",
       "Otra app ya usa este atajo. Elige otro en el icono de la bandeja."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const TrayTexts& texts = tray_texts_for_locale(c.locale);
    EXPECT_EQ(texts.unread_word, c.unread_word);
    EXPECT_EQ(texts.settings, c.settings);
    EXPECT_EQ(texts.shortcut_conflict, c.shortcut_conflict);
    // `TRAY_TEXTS_FIELDS` pairs each field's name with a pointer to member, so this loop checks
    // every field, not only the three spot-checked above.
    for (const auto& field : TRAY_TEXTS_FIELDS) {
      SCOPED_TRACE(std::string(field.name));
      EXPECT_FALSE((texts.*field.member).empty());
      EXPECT_TRUE(is_valid_utf8(texts.*field.member));
    }
  }
}

// Brazilian users get the one Portuguese tray table, which is European Portuguese, while the main
// table has a Brazilian variant.
TEST(TrayTexts, BrazilianAccountGetsPortugueseTrayAndBrazilianMenus) {
  FakeLocaleSource english(std::vector<std::string>{"en-US"});
  // Preference "br" overrides the English system and yields locale "pt-br".
  const std::string locale = ui_locale_for("br", english);
  // The tray reads "pt-br" by its first two bytes, "pt".
  EXPECT_EQ(&tray_texts_for_locale(locale), &TRAY_TEXTS_PT);
  EXPECT_EQ(tray_texts_for_locale(locale).settings, "Definições");
  // `ui_language_for_locale` maps "pt-br" to "br", whose main table differs from the tray's
  // wording.
  EXPECT_EQ(ui_strings_for(ui_language_for_locale(locale)).settings, "Configurações");

  FakeLocaleSource spanish(std::vector<std::string>{"es-419"});
  // With no preference the system's "es-419" becomes the locale, and its first two bytes, "es",
  // pick Spanish.
  EXPECT_EQ(&tray_texts_for_locale(ui_locale_for(std::nullopt, spanish)), &TRAY_TEXTS_ES);
}

TEST(TrayTexts, CompiledTablesMatchDataFile) {
  // `MIRVAL_SOURCE_DIR` is a string literal joined with the path at compile time, so the test
  // reads the data file in the source tree.
  auto text = read_file(MIRVAL_SOURCE_DIR "/src/core/strings/ui_texts.json");
  ASSERT_TRUE(text.has_value());
  auto doc = parse_json(*text);
  ASSERT_TRUE(doc.has_value());
  const json& table = (*doc)["tray_texts"];
  // The tray table's languages run en, pt, es in the file, with no Brazilian column.
  ASSERT_EQ(table["languages"], json({"en", "pt", "es"}));
  const json& entries = table["entries"];
  ASSERT_EQ(entries.size(), TRAY_TEXTS_COUNT);
  for (std::size_t i = 0; i < TRAY_TEXTS_COUNT; ++i) {
    SCOPED_TRACE(i);
    // The file's entries must follow the same order as `TRAY_TEXTS_FIELDS`, position by position.
    EXPECT_EQ(entries[i]["field"].get<std::string>(), TRAY_TEXTS_FIELDS[i].name);
    for (const char* language : {"en", "pt", "es"}) {
      SCOPED_TRACE(language);
      // The bare two-letter code serves as a locale here, since only the first two bytes count.
      EXPECT_EQ(tray_texts_for_locale(language).*TRAY_TEXTS_FIELDS[i].member,
                entries[i][language].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace mirval
