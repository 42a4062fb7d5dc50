/*
 * Reports the languages and region a test set, failing with an error when a test has set either
 * one to none.
 */
#include "platform/headless/headless_locale.h"

namespace mirval::platform::headless {

Result<std::vector<std::string>> HeadlessLocale::preferred_ui_languages() {
  std::lock_guard lock(mutex);
  if (!languages) return Error("no preferred UI languages");
  return *languages;
}

Result<std::string> HeadlessLocale::user_default_locale() {
  std::lock_guard lock(mutex);
  if (!region) return Error("no default locale");
  return *region;
}

}  // namespace mirval::platform::headless
