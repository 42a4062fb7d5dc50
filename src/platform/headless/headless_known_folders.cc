/*
 * Fills the roaming, local and temp folders from the environment when the object is made; later
 * changes to the variables are not seen.
 */
#include "platform/headless/headless_known_folders.h"

#include <cstdlib>

namespace mirval::platform::headless {

HeadlessKnownFolders::HeadlessKnownFolders() {
  auto from_env = [](const char* var, const char* fallback) -> std::optional<std::string> {
    if (const char* v = std::getenv(var); v && *v) return std::string(v);
    // An empty variable counts as unset; with HOME=/h and no XDG_CONFIG_HOME, roaming is
    // "/h/.config".
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + fallback;
    return std::nullopt;
  };
  roaming = from_env("XDG_CONFIG_HOME", "/.config");
  local = from_env("XDG_DATA_HOME", "/.local/share");
  if (const char* t = std::getenv("TMPDIR"); t && *t) temp = t;
}

}  // namespace mirval::platform::headless
