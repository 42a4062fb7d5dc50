#include "platform/headless/headless_platform.h"

namespace mirval::platform::headless {
namespace {

SodiumSealer::Key test_key() {
  SodiumSealer::Key key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA5 ^ i);
  return key;
}

}  // namespace

HeadlessDataProtection::HeadlessDataProtection(Recorder& recorder)
    : m_recorder(recorder), m_sealer(test_key()) {}

Result<std::string> HeadlessDataProtection::protect(std::string_view plain) {
  TRY(m_recorder.call("data_protection.protect"));
  std::lock_guard lock(m_mutex);
  return m_sealer.seal(plain);
}

Result<std::string> HeadlessDataProtection::unprotect(std::string_view sealed) {
  TRY(m_recorder.call("data_protection.unprotect"));
  std::lock_guard lock(m_mutex);
  return m_sealer.open(sealed);
}

void HeadlessDataProtection::set_key(const SodiumSealer::Key& key) {
  std::lock_guard lock(m_mutex);
  m_sealer = SodiumSealer(key);
}

}  // namespace mirval::platform::headless
