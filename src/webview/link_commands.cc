#include "webview/link_commands.h"

// FIXME: the navigation policy is not built yet; both commands answer with an error until it is.

namespace mirval::webview {

Result<json> open_external_url(App&, std::string) {
  return Error("open_external_url is not available yet");
}
Result<json> open_site_url(App&, std::string) {
  return Error("open_site_url is not available yet");
}

}  // namespace mirval::webview
