#include "platform/headless/headless_installer_verifier.h"

namespace mirval::platform::headless {

Result<void> HeadlessInstallerVerifier::verify(const std::string& path,
                                               std::string_view publisher) {
  TRY(m_recorder.call("installer.verify", path + " " + std::string(publisher)));
  std::function<Result<void>(const std::string&)> check;
  {
    std::lock_guard lock(m_mutex);
    check = m_check;
  }
  if (check) return check(path);
  return Error("no installer check was planned");
}

bool HeadlessInstallerVerifier::can_pass() const {
  std::lock_guard lock(m_mutex);
  return static_cast<bool>(m_check);
}

void HeadlessInstallerVerifier::set_check(std::function<Result<void>(const std::string&)> check) {
  std::lock_guard lock(m_mutex);
  m_check = std::move(check);
}

}  // namespace mirval::platform::headless
