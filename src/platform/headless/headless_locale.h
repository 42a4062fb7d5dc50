/*
 * Declares a locale source whose public fields a test edits directly under the public mutex; both
 * default to "en-US".
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/locale_source.h"

namespace mirval::platform::headless {

class HeadlessLocale final : public LocaleSource {
 public:
  Result<std::vector<std::string>> preferred_ui_languages() override;
  Result<std::string> user_default_locale() override;

  std::mutex mutex;
  std::optional<std::vector<std::string>> languages = std::vector<std::string>{"en-US"};
  std::optional<std::string> region = std::string("en-US");
};

}  // namespace mirval::platform::headless
