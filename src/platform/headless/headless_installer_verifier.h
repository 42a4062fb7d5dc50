#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/installer_verifier.h"

namespace mirval::platform::headless {

// Records "installer.verify <path> <publisher>"; answers with the test's planned `check` (which
// sees the file as it is at that moment) unless the recorder fails the operation. Without a
// planned check nothing passes, and nothing can: the program run on this backend never starts
// an installer nobody checked.
class HeadlessInstallerVerifier final : public InstallerVerifier {
 public:
  explicit HeadlessInstallerVerifier(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> verify(const std::string& path, std::string_view publisher) override;
  bool can_pass() const override;

  void set_check(std::function<Result<void>(const std::string& path)> check);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::function<Result<void>(const std::string& path)> m_check;
};

}  // namespace mirval::platform::headless
