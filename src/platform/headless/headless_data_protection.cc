/*
 * Seals and opens text with a real SodiumSealer under a fixed key, and lets a test swap keys,
 * retire one, refuse the unlock and hold background work. protect and unprotect first pass the
 * recorder, then, under m_mutex, meet a refused unlock through locked_out before using the current
 * key. unprotect falls back to the retired key and marks what it opened for sealing again.
 * run_in_background runs work inline unless work is held or already running, queueing it in m_held
 * for run_queued to drain in order without the lock.
 */
#include "platform/headless/headless_data_protection.h"

namespace mirval::platform::headless {
namespace {

// The same key on every run, each byte made from its index.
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
  if (locked_out()) return Error{"the key store stayed locked"};
  return m_sealer.seal(plain);
}

Result<Unsealed> HeadlessDataProtection::unprotect(std::string_view sealed) {
  TRY(m_recorder.call("data_protection.unprotect"));
  std::lock_guard lock(m_mutex);
  if (locked_out()) return Error{"the key store stayed locked"};
  auto opened = m_sealer.open(sealed);
  if (opened) return Unsealed{opened.release_value(), false};
  // With no retired key, the current key's error is returned as it is.
  if (!m_retired) return std::move(opened).error();
  // The true flag tells the caller that the text opened only under the retired key.
  return Unsealed{TRY(m_retired->open(sealed)), true};
}

void HeadlessDataProtection::drop_retired_key() {
  m_recorder.record("data_protection.drop_retired_key");
  std::lock_guard lock(m_mutex);
  m_retired.reset();
}

bool HeadlessDataProtection::unlock_refused() {
  std::lock_guard lock(m_mutex);
  return m_refused;
}

void HeadlessDataProtection::allow_unlock_prompt() {
  m_recorder.record("data_protection.allow_unlock_prompt");
  std::lock_guard lock(m_mutex);
  m_refused = false;
}

bool HeadlessDataProtection::locked_out() {
  // Once met, a refusal sticks and records no new prompt until allow_unlock_prompt clears it.
  if (m_refused) return true;
  // The first call that finds the store refusing records one prompt; m_refused then makes later
  // calls fail without another.
  if (m_refuses_unlock) m_recorder.record("data_protection.unlock_prompt");
  m_refused = m_refuses_unlock;
  return m_refused;
}

void HeadlessDataProtection::set_refuses_unlock(bool refuses) {
  std::lock_guard lock(m_mutex);
  m_refuses_unlock = refuses;
}

void HeadlessDataProtection::run_in_background(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    // Work started from inside running work also lands here, so it runs after the current work
    // returns rather than nested inside it.
    if (m_holding || m_running) {
      m_held.push_back(std::move(work));
      return;
    }
    m_running = true;
  }
  // Runs without m_mutex, so the work may call protect or queue more work.
  work();
  run_queued();
}

void HeadlessDataProtection::run_queued() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(m_mutex);
      // m_running is cleared under the same lock as the empty check, so a concurrent caller either
      // sees a run going and queues, or starts its own.
      if (m_holding || m_held.empty()) {
        m_running = false;
        return;
      }
      next = std::move(m_held.front());
      // Taken from the front, so work runs in the order it was queued.
      m_held.erase(m_held.begin());
    }
    next();
  }
}

void HeadlessDataProtection::hold_background_work() {
  std::lock_guard lock(m_mutex);
  m_holding = true;
}

void HeadlessDataProtection::release_background_work() {
  {
    std::lock_guard lock(m_mutex);
    m_holding = false;
    // A run still going picks up the released queue itself; starting another here would run work
    // alongside it.
    if (m_running) return;
    m_running = true;
  }
  run_queued();
}

void HeadlessDataProtection::on_key_store_appeared(std::function<void()> appeared) {
  std::lock_guard lock(m_mutex);
  m_appeared = std::move(appeared);
}

void HeadlessDataProtection::key_store_appears() {
  std::function<void()> appeared;
  {
    std::lock_guard lock(m_mutex);
    // Copied out so the callback runs with no lock held.
    appeared = m_appeared;
  }
  if (appeared) appeared();
}

void HeadlessDataProtection::set_key(const SodiumSealer::Key& key) {
  std::lock_guard lock(m_mutex);
  // Replaces the sealer, so text sealed before no longer opens unless the old key is set as the
  // retired one.
  m_sealer = SodiumSealer(key);
}

void HeadlessDataProtection::set_retired_key(const SodiumSealer::Key& key) {
  std::lock_guard lock(m_mutex);
  m_retired = SodiumSealer(key);
}

}  // namespace mirval::platform::headless
