/*
 * Process identity for tests. Setting the app user model id only goes to the recorder, and
 * is_packaged() returns the public flag a test sets.
 */
#pragma once

#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/process_identity.h"

namespace mirval::platform::headless {

class HeadlessProcessIdentity final : public ProcessIdentity {
 public:
  explicit HeadlessProcessIdentity(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> set_app_user_model_id(std::string_view id) override;
  bool is_packaged() override { return packaged; }
  bool packaged = false;

 private:
  Recorder& m_recorder;
};

}  // namespace mirval::platform::headless
