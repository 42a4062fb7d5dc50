#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  bool unlock_refused() override;
  void allow_unlock_prompt() override;
  // At once, on the caller's thread, unless held; work queued by work runs after it.
  void run_in_background(std::function<void()> work) override;
  void on_key_store_appeared(std::function<void()> appeared) override;

  void set_key(const SodiumSealer::Key& key);
  // What the retired key sealed still opens, reported for sealing again, until it is dropped.
  void set_retired_key(const SodiumSealer::Key& key);
  // A key store whose unlock the user refuses: while set, nothing opens or seals under the key,
  // and unlock_refused reports it once a call asked.
  void set_refuses_unlock(bool refuses);
  // A key store that does not answer yet: background work waits until released, which runs it
  // on the caller's thread, in order.
  void hold_background_work();
  void release_background_work();
  // The key store comes onto the bus: what on_key_store_appeared was given runs, on the caller's
  // thread (the UI thread of a test).
  void key_store_appears();

 private:
  // With m_mutex held: the refused unlock is met (and remembered) by the first call that asks.
  bool locked_out();
  // Runs what waits in m_held, in order, until it is empty or held; m_running is set.
  void run_queued();

  Recorder& m_recorder;
  std::mutex m_mutex;
  SodiumSealer m_sealer;
  std::optional<SodiumSealer> m_retired;
  bool m_refuses_unlock = false;
  bool m_refused = false;
  bool m_holding = false;
  // True while background work runs: what it queues waits in m_held until it returns.
  bool m_running = false;
  std::vector<std::function<void()>> m_held;
  std::function<void()> m_appeared;
};

}  // namespace mirval::platform::headless
