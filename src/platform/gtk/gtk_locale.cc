/*
 * Turns POSIX locale environment variables into BCP 47 language tags for the UI language list and
 * the regional format. GtkLocale reads the real process environment through getenv_value and hands
 * it to preferred_languages and regional_format. Both take an EnvGetter, so any environment can be
 * fed to them. An empty result becomes an Error.
 */
#include "platform/gtk/gtk_locale.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gtk/gtk_factories.h"

namespace mirval::platform::gtk {
namespace {

bool all_of_class(std::string_view text, bool (*pred)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

class GtkLocale final : public LocaleSource {
 public:
  Result<std::vector<std::string>> preferred_ui_languages() override {
    auto languages = preferred_languages(getenv_value);
    if (languages.empty()) return Error("no preferred UI languages");
    return languages;
  }
  Result<std::string> user_default_locale() override {
    auto region = regional_format(getenv_value);
    if (!region) return Error("no default locale");
    return *region;
  }

 private:
  static std::optional<std::string> getenv_value(const char* name) {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
  }
};

}  // namespace

// POSIX locale names are language[_territory][.codeset][@modifier]
// (https://pubs.opengroup.org/onlinepubs/9699919799/basedefs/V1_chap08.html).
std::optional<std::string> bcp47_from_posix_locale(std::string_view name) {
  // Drops the codeset and modifier first, so "sr_RS@latin" is checked as "sr_RS".
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  const auto sep = name.find_first_of("_-");
  std::string_view language = name.substr(0, sep);
  // Language must be 2 to 8 ASCII letters; "x_US" and "english123" both give none.
  if (!all_of_class(language, is_alpha) || language.size() < 2 || language.size() > 8)
    return std::nullopt;
  std::string out;
  // Only letters get here, so OR-ing 0x20 lowercases them: "EN" becomes "en".
  for (char c : language) out += static_cast<char>(c | 0x20);
  if (sep != std::string_view::npos) {
    std::string_view territory = name.substr(sep + 1);
    // An empty or non-alphanumeric territory rejects the whole name: "en_" and "en_US_x" give
    // none, while "es_419" passes.
    if (!all_of_class(territory, is_alnum)) return std::nullopt;
    out += '-';
    // Lowercase letters are uppercased and digits kept, so "pt_br" becomes "pt-BR".
    for (char c : territory) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return out;
}

std::vector<std::string> preferred_languages(const EnvGetter& env) {
  std::vector<std::string> out;
  auto add = [&](std::string_view name) {
    auto tag = bcp47_from_posix_locale(name);
    if (tag && std::find(out.begin(), out.end(), *tag) == out.end()) out.push_back(*tag);
  };
  if (auto list = env("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      // With no colon left, substr takes the rest: "de:fr" adds "de", then "fr", then stops. Empty
      // entries from "::" convert to nothing and are skipped.
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env(name)) add(*v);
  }
  return out;
}

std::optional<std::string> regional_format(const EnvGetter& env) {
  // A name that does not convert, such as LC_ALL=C, falls through to the next variable instead of
  // ending the search.
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    if (auto v = env(name)) {
      if (auto tag = bcp47_from_posix_locale(*v)) return tag;
    }
  }
  return std::nullopt;
}

std::unique_ptr<LocaleSource> make_gtk_locale() { return std::make_unique<GtkLocale>(); }

}  // namespace mirval::platform::gtk
