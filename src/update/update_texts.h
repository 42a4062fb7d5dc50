#pragma once

#include <string>
#include <string_view>

namespace mirval {
class App;
}

namespace mirval::update {

// What a manual check tells the person, in the UI language ("en", "es", "br", "pt"; English
// for any other). Any thread.

// "You have the latest version (1.2.53)."
std::string latest_version_text(App& app);
// The check could not be done: the service or the store gave no answer.
std::string_view check_failed_text(std::string_view ui_language);
// The store finished without installing anything.
std::string_view nothing_installed_text(std::string_view ui_language);

}  // namespace mirval::update
