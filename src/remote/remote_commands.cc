#include "remote/remote_commands.h"

// FIXME: the service-connection commands are not built yet; each answers with an error until it
// is.

namespace mirval::remote {

Result<json> approval_click(App&, std::string) {
  return Error("approval_click is not available yet");
}
Result<json> approval_context(App&) { return Error("approval_context is not available yet"); }
Result<json> clear_session(App&) { return Error("clear_session is not available yet"); }
Result<json> limit_upgrade(App&) { return Error("limit_upgrade is not available yet"); }
Result<json> restore_token(App&, std::string) {
  return Error("restore_token is not available yet");
}
Result<json> set_auth_token(App&, std::string) {
  return Error("set_auth_token is not available yet");
}
Result<json> limit_context(App&) { return Error("limit_context is not available yet"); }
Result<json> limit_disconnect(App&, std::string, json) {
  return Error("limit_disconnect is not available yet");
}
Result<json> limit_retry(App&) { return Error("limit_retry is not available yet"); }
Result<json> social_login(App&, std::string) { return Error("social_login is not available yet"); }

}  // namespace mirval::remote
