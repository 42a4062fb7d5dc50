#include "webview/theme.h"

#include "common/file_io.h"
#include "lib/app.h"
#include "lib/app_paths.h"

namespace mirval::webview {

std::optional<Theme> stored_theme(App& app) {
  auto text = read_trimmed_text(join_path(app_data_dir(app), "theme"));
  if (!text) return std::nullopt;
  if (*text == "light") return Theme::Light;
  if (*text == "dark") return Theme::Dark;
  return std::nullopt;
}

std::uint8_t theme_byte(std::optional<Theme> theme) {
  if (!theme) return 0;
  return *theme == Theme::Light ? 1 : 2;
}

// FIXME: hand the preference to the windowing backend.
void set_app_dark_mode(App&, std::optional<Theme>) {}

}  // namespace mirval::webview
