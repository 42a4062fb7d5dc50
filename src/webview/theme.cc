/*
 * Reads the stored theme choice and turns it into the forms other code needs: a process-wide byte,
 * a window-builder theme, a dark flag and a background colour. window_background_color does not
 * read the file. It uses the byte in app.context().theme_mode, so it reflects whatever byte was
 * last stored there.
 */
#include "webview/theme.h"

#include "common/file_io.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"

namespace mirval::webview {
namespace {

constexpr platform::Rgba LIGHT_BACKGROUND{255, 255, 255, 255};
constexpr platform::Rgba DARK_BACKGROUND{32, 32, 32, 255};

}  // namespace

std::optional<Theme> stored_theme(App& app) {
  // The file is read on every call, so a change to it shows on the next call.
  auto text = read_trimmed_text(join_path(app_data_dir(app), "theme"));
  if (!text) return std::nullopt;
  if (*text == "light") return Theme::Light;
  if (*text == "dark") return Theme::Dark;
  return std::nullopt;
}

std::uint8_t theme_byte(std::optional<Theme> theme) {
  if (!theme) return 0;
  // Example: Light gives 1, Dark gives 2, and no theme gives 0; window_background_color reads
  // these same values back.
  return *theme == Theme::Light ? 1 : 2;
}

platform::WindowTheme window_theme(std::optional<Theme> theme) {
  if (!theme) return platform::WindowTheme::System;
  return *theme == Theme::Light ? platform::WindowTheme::Light : platform::WindowTheme::Dark;
}

bool system_uses_dark_theme(App& app) { return app.platform().appearance->system_prefers_dark(); }

bool effective_dark_mode(App& app) {
  auto theme = stored_theme(app);
  if (!theme) return system_uses_dark_theme(app);
  return *theme == Theme::Dark;
}

platform::Rgba window_background_color(App& app) {
  switch (app.context().theme_mode.load()) {
    case 1:
      return LIGHT_BACKGROUND;
    case 2:
      return DARK_BACKGROUND;
    // Every value other than 1 or 2, 0 included, asks the desktop on each call.
    default:
      return system_uses_dark_theme(app) ? DARK_BACKGROUND : LIGHT_BACKGROUND;
  }
}

void set_app_dark_mode(App& app, std::optional<Theme> theme) {
  platform::assert_ui_thread();
  app.platform().appearance->set_app_theme(window_theme(theme));
}

}  // namespace mirval::webview
