#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protection.h"
#include "platform/headless/recorder.h"
#include "platform/sodium_sealer.h"

namespace mirval::platform::headless {

// Seals for real, under a fixed test key; a test stands in for another user by changing the key,
// and for a key being retired (a key file while a keyring takes over) by setting a retired one.
// The call record names the operation only, never the bytes.
class HeadlessDataProtection final : public DataProtection {
 public:
  explicit HeadlessDataProtection(Recorder& recorder);
  Result<std::string> protect(std::string_view plain) override;
  Result<Unsealed> unprotect(std::string_view sealed) override;
  void drop_retired_key() override;

  void set_key(const SodiumSealer::Key& key);
  // What the retired key sealed still opens, reported for sealing again, until it is dropped.
  void set_retired_key(const SodiumSealer::Key& key);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  SodiumSealer m_sealer;
  std::optional<SodiumSealer> m_retired;
};

}  // namespace mirval::platform::headless
