/*
 * Picks the tray labels by turning a locale into a UI language and looking that up in the tray
 * table.
 */
#include "core/tray_texts.h"

#include "core/ui_language.h"

namespace mirval {

const TrayTexts& tray_texts_for_locale(std::string_view locale) {
  return texts_for_language(TRAY_TEXTS_LANGUAGES, ui_language_for_locale(locale));
}

// The locale is asked again on each call, so a changed account language shows at the next use.
const TrayTexts& tray_texts(App& app) { return tray_texts_for_locale(ui_locale(app)); }

}  // namespace mirval
