#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

// Where the user's language and regional settings come from.
class LocaleSource {
 public:
  virtual ~LocaleSource() = default;
  // The user's preferred UI languages as BCP 47 names, most preferred first ("pt-BR").
  virtual Result<std::vector<std::string>> preferred_ui_languages() = 0;
  // The user's regional format name ("pt-BR"); letter case as the system gives it.
  virtual Result<std::string> user_default_locale() = 0;
};

}  // namespace mirval::platform
