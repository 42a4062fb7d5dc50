#include "webview/app_windows.h"

#include "config/embedded_files.h"
#include "lib/app.h"
#include "lib/ui_language.h"
#include "platform/platform.h"
#include "webview/window_state.h"

namespace mirval::webview {

std::string local_page_url(std::string_view page) {
  return platform::LocalOrigin::origin() + "/" + std::string(page);
}

Result<void> create_app_window(App& app, std::string_view label, std::string_view first_page,
                               platform::Visibility visibility) {
  platform::WindowSpec spec;
  spec.label = std::string(label);
  spec.url = first_page.find("://") == std::string_view::npos ? local_page_url(first_page)
                                                               : std::string(first_page);
  spec.width = 1100;
  spec.height = 780;
  spec.min_width = 420;
  spec.min_height = 560;
  spec.visibility = visibility;
  spec.init_scripts.push_back(lang_region_init_script(app));
  TRY(app.platform().windows->build(spec));
  if (auto window_state = app.try_state<WindowStateService>()) window_state->restore(label);
  return {};
}

std::string_view app_icon() { return embedded::app_icon(); }

}  // namespace mirval::webview
