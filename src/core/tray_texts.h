#pragma once

#include <string_view>

#include "core/ui_texts.h"

namespace mirval {

class App;

// The tray, jump-list and shortcut-notice labels have one Portuguese variant, in European
// Portuguese, which Brazilian users get too. Any thread.

// The labels for the current UI locale.
const TrayTexts& tray_texts(App& app);
// The labels for `locale` in the language ui_language_for_locale picks: Portuguese for "pt" and
// "br", Spanish for "es", English otherwise.
const TrayTexts& tray_texts_for_locale(std::string_view locale);

}  // namespace mirval
