#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirval::platform::gtk {

// A POSIX locale name as BCP 47: "pt_BR.UTF-8" → "pt-BR", "sr_RS@latin" → "sr-RS"; none for
// "C", "POSIX", an empty name or one that is not language[_territory].
std::optional<std::string> bcp47_from_posix_locale(std::string_view name);

using EnvGetter = std::function<std::optional<std::string>(const char* name)>;

// The preferred UI languages: each entry of LANGUAGE (a colon-separated list), then LC_ALL,
// LC_MESSAGES and LANG, converted and without repeats.
std::vector<std::string> preferred_languages(const EnvGetter& env);

// The regional format: the first of LC_ALL, LC_TIME and LANG that converts.
std::optional<std::string> regional_format(const EnvGetter& env);

}  // namespace mirval::platform::gtk
