/*
 * Picks the manual-check messages from the embedded text table by UI language; the latest-version
 * line also appends the configured version in parentheses and a full stop.
 */
#include "update/update_texts.h"

#include "config/embedded_config.h"
#include "core/app.h"
#include "core/ui_language.h"

namespace mirval::update {

std::string latest_version_text(App& app) {
  return std::string(ui_strings(app).latest_version) + " (" + app.config().identity.version + ").";
}

std::string_view check_failed_text(std::string_view ui_language) {
  return texts_for_language(MESSAGE_TEXTS_LANGUAGES, ui_language).update_check_failed;
}

std::string_view nothing_installed_text(std::string_view ui_language) {
  return texts_for_language(MESSAGE_TEXTS_LANGUAGES, ui_language).nothing_installed;
}

}  // namespace mirval::update
