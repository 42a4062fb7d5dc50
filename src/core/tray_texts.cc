#include "core/tray_texts.h"

#include "core/ui_language.h"

namespace mirval {

namespace {

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

const TrayTexts& tray_texts_for_locale(std::string_view locale) {
  // Two bytes that end inside a character name no language.
  std::string_view language = "en";
  if (locale.size() >= 2 && (locale.size() == 2 || !is_utf8_continuation(locale[2]))) {
    language = locale.substr(0, 2);
  }
  if (language == "pt") return TRAY_TEXTS_PT;
  if (language == "es") return TRAY_TEXTS_ES;
  return TRAY_TEXTS_EN;
}

const TrayTexts& tray_texts(App& app) { return tray_texts_for_locale(ui_locale(app)); }

}  // namespace mirval
