#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/installer_verifier.h"

namespace mirval::platform::headless {

// Records "installer.verify <path>"; answers with the test's planned `check` (which sees the file
// as it is at that moment, the signature text and the key) unless the recorder fails the
// operation. Without a
// planned check nothing passes, and nothing can: the program run on this backend never starts
// an installer nobody checked.
class HeadlessInstallerVerifier final : public InstallerVerifier {
 public:
  explicit HeadlessInstallerVerifier(Recorder& recorder) : m_recorder(recorder) {}
  using Check = std::function<Result<std::string>(
      const std::string& path, std::string_view signature, std::string_view publisher_key)>;
  Result<std::string> verify(const std::string& path, std::string_view signature,
                             std::string_view publisher_key) override;
  bool can_pass() const override;

  void set_check(Check check);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  Check m_check;
};

}  // namespace mirval::platform::headless
