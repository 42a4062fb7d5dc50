/*
 * Stores nothing; the recorder's call result is returned as is.
 */
#include "platform/headless/headless_process_identity.h"

namespace mirval::platform::headless {

Result<void> HeadlessProcessIdentity::set_app_user_model_id(std::string_view id) {
  return m_recorder.call("identity.set_app_user_model_id", id);
}

}  // namespace mirval::platform::headless
