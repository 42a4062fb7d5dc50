/*
 * Plays a desktop's global-shortcut service: each registration takes a generation number, and its
 * answer is given only if no later registration or unregister_all has moved the number on.
 * Outcomes come from refuse_all, then per-accelerator refusals, otherwise the answer's default. A
 * Registered answer replaces the single registered accelerator, and press fires the handler only
 * for that one.
 */
#include "platform/headless/headless_global_shortcuts.h"

#include "platform/ui_thread.h"

namespace mirval::platform::headless {

void HeadlessGlobalShortcuts::register_shortcut(std::string_view accelerator, Registered done) {
  assert_ui_thread();
  // A failure planned by the recorder answers Failed with its message at once, without taking a
  // generation or being held.
  if (auto refused = m_recorder.call("shortcuts.register", accelerator); !refused) {
    if (done) done({ShortcutOutcome::Failed, refused.error().message});
    return;
  }
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(m_mutex);
    // Each registration takes a new generation, which marks every earlier one, held or not, as
    // superseded.
    generation = ++m_generation;
    if (m_holding) {
      m_held.push_back({generation, std::string(accelerator), std::move(done)});
      return;
    }
  }
  answer(generation, std::string(accelerator), done);
}

void HeadlessGlobalShortcuts::answer(std::uint64_t generation, const std::string& accelerator,
                                     const Registered& done) {
  ShortcutAnswer result;
  {
    std::lock_guard lock(m_mutex);
    // Superseded, so the callback never runs. For example register A (generation 1), register B
    // (2), then answer_held: A is dropped and only B is answered.
    if (generation != m_generation) return;
    const auto refused = m_refused.find(accelerator);
    if (m_refuse_all)
      result.outcome = *m_refuse_all;
    else if (refused != m_refused.end())
      result.outcome = refused->second;
    // One shortcut in force, replaced only by one that takes.
    if (result.outcome == ShortcutOutcome::Registered) m_registered = {accelerator};
  }
  if (done) done(result);
}

void HeadlessGlobalShortcuts::unregister_all() {
  assert_ui_thread();
  m_recorder.record("shortcuts.unregister_all");
  std::lock_guard lock(m_mutex);
  ++m_generation;
  m_registered.clear();
}

void HeadlessGlobalShortcuts::on_shortcut(
    std::function<void(const std::string&, ShortcutState)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

void HeadlessGlobalShortcuts::hold_elsewhere(std::string accelerator) {
  refuse(std::move(accelerator), ShortcutOutcome::Conflict);
}

void HeadlessGlobalShortcuts::refuse(std::string accelerator, ShortcutOutcome outcome) {
  std::lock_guard lock(m_mutex);
  m_refused[std::move(accelerator)] = outcome;
}

void HeadlessGlobalShortcuts::refuse_all(ShortcutOutcome outcome) {
  std::lock_guard lock(m_mutex);
  m_refuse_all = outcome;
}

void HeadlessGlobalShortcuts::hold_answers() {
  std::lock_guard lock(m_mutex);
  m_holding = true;
}

void HeadlessGlobalShortcuts::answer_held() {
  std::vector<Held> held;
  {
    std::lock_guard lock(m_mutex);
    // Swapped out under the lock and answered without it, because answer locks again and runs
    // callbacks.
    held.swap(m_held);
  }
  for (const auto& h : held) answer(h.generation, h.accelerator, h.done);
}

std::set<std::string> HeadlessGlobalShortcuts::registered() const {
  std::lock_guard lock(m_mutex);
  return m_registered;
}

void HeadlessGlobalShortcuts::press(const std::string& accelerator) {
  std::function<void(const std::string&, ShortcutState)> handler;
  {
    std::lock_guard lock(m_mutex);
    // Only the accelerator currently registered can fire; each press gives Pressed and then
    // Released.
    if (!m_registered.count(accelerator)) return;
    handler = m_handler;
  }
  if (handler) {
    handler(accelerator, ShortcutState::Pressed);
    handler(accelerator, ShortcutState::Released);
  }
}

}  // namespace mirval::platform::headless
