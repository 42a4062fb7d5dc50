#include "update/update_commands.h"

// FIXME: the update commands are not built yet; each answers with an error until it is.

namespace mirval::update {

Result<json> update_context(App&) { return Error("update_context is not available yet"); }
Result<json> update_dismiss(App&) { return Error("update_dismiss is not available yet"); }
Result<json> update_install(App&) { return Error("update_install is not available yet"); }

}  // namespace mirval::update
