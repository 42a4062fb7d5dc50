/*
 * Builds a TestApp that the shell's handlers can run against: service addresses registered from
 * compiled-in values, then the app states those handlers look up.
 */
#include "support/shell_app.h"

#include <stdexcept>

#include "core/app_state.h"
#include "core/service_addresses.h"
#include "native/native_state.h"
#include "webview/web_view_state.h"

namespace mirval::testing {

ShellApp::ShellApp(std::vector<std::string> args) : TestApp(std::move(args)) {
  for (const char* name : {"MIRVAL_WEB_ORIGIN", "MIRVAL_SERVICE_DOMAIN", "MIRVAL_SIGNIN_ORIGIN",
                           "MIRVAL_HELP_ORIGIN", "MIRVAL_EXTRA_CA"})
    platform().headless_environment().set(name, std::string());
  // Registration comes only after the blanking loop; a failed registration throws, so the
  // fixture's constructor fails.
  if (!register_service_addresses(app())) throw std::runtime_error("service addresses");
  app().manage(std::make_shared<AppState>(Settings{}));
  app().manage(std::make_shared<webview::WebViewState>(1.0));
  app().manage(std::make_shared<native::NativeState>());
}

}  // namespace mirval::testing
