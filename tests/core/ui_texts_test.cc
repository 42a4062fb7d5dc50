#include "core/ui_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"

namespace mirval {
namespace {

json data_file() {
  auto text = read_file(MIRVAL_SOURCE_DIR "/src/core/strings/ui_texts.json");
  EXPECT_TRUE(text.has_value());
  if (!text) return json::object();
  auto doc = parse_json(*text);
  EXPECT_TRUE(doc.has_value());
  return doc ? *doc : json::object();
}

// Each table serves a fixed set of languages; a text missing in one of them would leave that
// language's users a hole in a menu or a dialog.
TEST(TextTables, EveryEntryHasEveryLanguageOfItsTable) {
  const json doc = data_file();
  ASSERT_TRUE(doc.is_object());
  ASSERT_FALSE(doc.empty());
  for (const auto& [name, table] : doc.items()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(table["languages"].is_array());
    std::set<std::string> languages;
    for (const json& language : table["languages"]) languages.insert(language.get<std::string>());
    // English is where every other language falls back.
    EXPECT_TRUE(languages.count("en"));
    ASSERT_TRUE(table["entries"].is_array());
    ASSERT_FALSE(table["entries"].empty());
    for (const json& entry : table["entries"]) {
      SCOPED_TRACE(dump_json(entry["field"]));
      std::set<std::string> keys;
      for (const auto& [key, value] : entry.items()) keys.insert(key);
      keys.erase("field");
      EXPECT_EQ(keys, languages);
      for (const std::string& language : languages) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(entry.contains(language) && entry[language].is_string());
        const std::string& text = entry[language].get_ref<const std::string&>();
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(is_valid_utf8(text));
        EXPECT_EQ(trim_white_space(text), text);
      }
    }
  }
}

// The compiled instances of `table` hold exactly its entries in the data file, in order, one
// instance per language in the file's order.
template <typename Texts, std::size_t Languages, typename Fields>
void expect_table_matches(const json& doc, const char* name,
                          const std::array<TextsInLanguage<Texts>, Languages>& instances,
                          const Fields& fields) {
  SCOPED_TRACE(name);
  ASSERT_TRUE(doc.contains(name));
  const json& table = doc[name];
  ASSERT_EQ(table["languages"].size(), Languages);
  for (std::size_t l = 0; l < Languages; ++l) {
    EXPECT_EQ(instances[l].code, table["languages"][l].get<std::string>());
  }
  const json& entries = table["entries"];
  ASSERT_EQ(entries.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(std::string(fields[i].name));
    EXPECT_EQ(entries[i]["field"].get<std::string>(), fields[i].name);
    for (const auto& instance : instances) {
      SCOPED_TRACE(std::string(instance.code));
      EXPECT_EQ(instance.texts->*fields[i].member,
                entries[i][std::string(instance.code)].get<std::string>());
    }
  }
}

TEST(TextTables, CompiledTablesMatchDataFile) {
  const json doc = data_file();
  expect_table_matches(doc, "ui_strings", UI_STRINGS_LANGUAGES, UI_STRINGS_FIELDS);
  expect_table_matches(doc, "tray_texts", TRAY_TEXTS_LANGUAGES, TRAY_TEXTS_FIELDS);
  expect_table_matches(doc, "prompt_texts", PROMPT_TEXTS_LANGUAGES, PROMPT_TEXTS_FIELDS);
  expect_table_matches(doc, "notice_texts", NOTICE_TEXTS_LANGUAGES, NOTICE_TEXTS_FIELDS);
  expect_table_matches(doc, "message_texts", MESSAGE_TEXTS_LANGUAGES, MESSAGE_TEXTS_FIELDS);
  // A table added to the file gets its line above.
  EXPECT_EQ(doc.size(), 5u);
}

// The program runs on a Linux desktop: a text that names the Windows sign-in or the Recycle Bin
// tells the user of a thing this desktop does not have.
TEST(TextTables, NameThisDesktopsThings) {
  constexpr std::string_view FOREIGN[] = {"Windows", "Recycle", "Reciclagem", "Reciclaje"};
  std::vector<std::string> sources = {MIRVAL_SOURCE_DIR "/src/core/strings/ui_texts.json"};
  for (const char* page : {"approval", "index", "limit", "offline", "settings", "update"})
    sources.push_back(std::string(MIRVAL_SOURCE_DIR "/offline/") + page + ".html");
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    auto text = read_file(source);
    ASSERT_TRUE(text.has_value());
    for (std::string_view word : FOREIGN) EXPECT_EQ(text->find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace mirval
