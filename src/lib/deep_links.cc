/*
 * Handles launch arguments and links for the main window: navigate_main_window hands the URL to
 * the platform's window service for "main" and discards its result, and find_goto_url returns no
 * URL.
 */
#include "lib/deep_links.h"

#include "lib/app.h"
#include "platform/platform.h"

namespace mirval {

// FIXME: "--goto" URLs, links and second launches.
std::optional<std::string> find_goto_url(App&, const std::vector<std::string>&) {
  return std::nullopt;
}

void navigate_main_window(App& app, std::string_view url) {
  (void)app.platform().windows->navigate("main", url);
}

void on_deep_link_event(App&, const std::vector<std::string>&) {}

void on_second_instance(App&, const std::vector<std::string>&, const std::string&) {}

}  // namespace mirval
