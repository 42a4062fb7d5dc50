#include "core/ui_language.h"

#include "common/json.h"
#include "common/text.h"
#include "core/app.h"
#include "platform/locale_source.h"
#include "platform/platform.h"

#include <cassert>

namespace mirval {

bool is_account_language(std::string_view code) {
  return code == "pt" || code == "br" || code == "en" || code == "es";
}

std::string ui_locale_for(const std::optional<std::string>& preference,
                          platform::LocaleSource& source) {
  if (preference) {
    if (*preference == "br") return "pt-br";
    if (*preference == "pt") return "pt-pt";
    if (*preference == "es") return "es";
    if (*preference == "en") return "en";
    // Any other value falls back to the system language.
  }
  auto languages = source.preferred_ui_languages();
  if (!languages) return "";
  for (const auto& name : *languages) {
    // Ill-formed names are skipped like empty ones rather than repaired into a wrong locale.
    if (name.empty() || !is_valid_utf8(name)) continue;
    // BCP 47 names are ASCII, so ASCII lower-casing is the whole conversion.
    return ascii_lower(name);
  }
  return "";
}

namespace {

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string ui_language_for_locale(std::string_view locale) {
  if (locale.size() < 2) return "en";
  if (locale.size() > 2 && is_utf8_continuation(locale[2])) return "en";
  if (starts_with(locale, "pt")) {
    // "br" anywhere, not only as the region: "pt-br" and "pt-latn-br" alike.
    return locale.find("br") != std::string_view::npos ? "br" : "pt";
  }
  if (starts_with(locale, "es")) return "es";
  return "en";
}

const UiStrings& ui_strings_for(std::string_view ui_language) {
  return texts_for_language(UI_STRINGS_LANGUAGES, ui_language);
}

std::string user_region_for(platform::LocaleSource& source) {
  auto region = source.user_default_locale();
  if (!region) return "";
  return lossy_utf8(*region);
}

std::string lang_region_script_for(std::string_view lang, std::string_view region) {
  return "window.__MIR_LANG__=" + js_string(lang) + ";window.__MIR_REGION__=" + js_string(region) +
         ";";
}

std::string_view ui_string_at(const UiStrings& strings, std::size_t index) {
  assert(index < UI_STRINGS_COUNT);
  return strings.*UI_STRINGS_FIELDS[index].member;
}

std::string ui_locale(App& app) {
  // get() copies under the read lock and releases it before the platform is asked.
  return ui_locale_for(app.context().language_preference.get(), *app.platform().locale);
}

std::string ui_language(App& app) { return ui_language_for_locale(ui_locale(app)); }

const UiStrings& ui_strings(App& app) { return ui_strings_for(ui_language(app)); }

std::string user_region(App& app) { return user_region_for(*app.platform().locale); }

std::string lang_region_init_script(App& app) {
  return lang_region_script_for(ui_language(app), user_region(app));
}

}  // namespace mirval
