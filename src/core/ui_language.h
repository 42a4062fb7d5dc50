#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/ui_texts.h"

namespace mirval {

class App;
namespace platform {
class LocaleSource;
}

// Nothing here is cached: callers ask again each time they build a menu, show a dialog or
// format a URL, so a change of the account language shows at the next use. Any thread.

// True for the account languages the program knows: "pt", "br", "en" and "es".
bool is_account_language(std::string_view code);

// The current locale in lower case ("pt-br"), or the empty text when none is known.
std::string ui_locale(App& app);
// The code of the UI tables for the current locale: "en", "br", "pt" or "es".
std::string ui_language(App& app);
// The main string table of the current UI language.
const UiStrings& ui_strings(App& app);
// The user's regional format name ("pt-BR", letter case as the system gives it), or the empty
// text.
std::string user_region(App& app);
// Tells a page its language and region: window.__MIR_LANG__="br";window.__MIR_REGION__="pt-BR";
std::string lang_region_init_script(App& app);

// The parts of the above that need no application handle.

// A known account language decides the locale; otherwise the system's most preferred UI
// language does.
std::string ui_locale_for(const std::optional<std::string>& preference,
                          platform::LocaleSource& source);
// The one rule from a locale to a UI language, for every text table: "br" for a locale that
// begins with "pt" and holds "br" anywhere ("pt-br", "pt-latn-br"), "pt" for any other that
// begins with "pt", "es" for one that begins with "es", "en" for the rest. Two bytes followed
// by a UTF-8 continuation byte name no language.
std::string ui_language_for_locale(std::string_view locale);

// The instance of a text table for a UI language code: the table's own; for "br" in a table
// with one Portuguese instance, that European Portuguese one; English for any other code.
template <typename Texts, std::size_t N>
const Texts& texts_for_language(const std::array<TextsInLanguage<Texts>, N>& table,
                                std::string_view ui_language) {
  const auto find = [&](std::string_view code) -> const Texts* {
    for (const auto& entry : table) {
      if (entry.code == code) return entry.texts;
    }
    return nullptr;
  };
  if (const Texts* own = find(ui_language)) return *own;
  if (ui_language == "br") {
    if (const Texts* portuguese = find("pt")) return *portuguese;
  }
  // Every table has an English instance; the generator refuses one without.
  return *find("en");
}

// The instance of `table` for the current UI language.
template <typename Texts, std::size_t N>
const Texts& ui_texts(App& app, const std::array<TextsInLanguage<Texts>, N>& table) {
  return texts_for_language(table, ui_language(app));
}

// "pt" European Portuguese, "br" Brazilian Portuguese, "es" Spanish, anything else English.
const UiStrings& ui_strings_for(std::string_view ui_language);
std::string user_region_for(platform::LocaleSource& source);
std::string lang_region_script_for(std::string_view lang, std::string_view region);

// Entry `index` (below UI_STRINGS_COUNT) of `strings`, for callers that go by position.
std::string_view ui_string_at(const UiStrings& strings, std::size_t index);

}  // namespace mirval
