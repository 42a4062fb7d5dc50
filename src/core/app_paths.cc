/*
 * Builds the program's folders by joining a user folder from the platform's known folders with the
 * configured identity identifier. The roaming and cache folders yield none when unresolved, and
 * the settings path is built on the roaming folder, so it is absent whenever that folder is.
 */
#include "core/app_paths.h"

#include "common/file_io.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "platform/platform.h"

namespace mirval {

std::string app_data_dir(App& app) {
  auto local = app.platform().known_folders->local_app_data();
  // The current directory stands in, so this function always returns a path.
  if (!local) return ".";
  return join_path(*local, app.config().identity.identifier);
}

std::optional<std::string> roaming_dir(App& app) {
  auto roaming = app.platform().known_folders->roaming_app_data();
  if (!roaming) return std::nullopt;
  return join_path(*roaming, app.config().identity.identifier);
}

std::optional<std::string> cache_dir(App& app) {
  auto cache = app.platform().known_folders->cache();
  if (!cache) return std::nullopt;
  return join_path(*cache, app.config().identity.identifier);
}

std::optional<std::string> settings_path(App& app) {
  auto dir = roaming_dir(app);
  if (!dir) return std::nullopt;
  return join_path(*dir, "settings.json");
}

}  // namespace mirval
