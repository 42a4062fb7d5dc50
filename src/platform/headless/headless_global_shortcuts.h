#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/global_shortcuts.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

// Answers each registration at once, as an X server does, unless a test holds the answers back
// to play a desktop that is slow to answer.
class HeadlessGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit HeadlessGlobalShortcuts(Recorder& recorder) : m_recorder(recorder) {}
  void register_shortcut(std::string_view accelerator, Registered done) override;
  void unregister_all() override;
  void on_shortcut(
      std::function<void(const std::string& accelerator, ShortcutState)> handler) override;

  // Another program holds `accelerator`: registering it fails.
  void hold_elsewhere(std::string accelerator);
  // Registering `accelerator` comes to `outcome` (the person declines it, the call fails).
  void refuse(std::string accelerator, ShortcutOutcome outcome);
  // The desktop offers no global shortcuts: every registration comes to NotOffered.
  void set_not_offered() { refuse_all(ShortcutOutcome::NotOffered); }
  // From now on answers wait until `answer_held` (a desktop that has not answered yet).
  void hold_answers();
  // Gives the answers held so far, in order; those a later registration superseded are dropped.
  void answer_held();
  std::set<std::string> registered() const;
  void press(const std::string& accelerator);

 private:
  struct Held {
    std::uint64_t generation;
    std::string accelerator;
    Registered done;
  };
  // Settles one registration unless a later one came first; runs `done` with no lock held.
  void answer(std::uint64_t generation, const std::string& accelerator, const Registered& done);
  void refuse_all(ShortcutOutcome outcome);

  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::set<std::string> m_registered;
  std::map<std::string, ShortcutOutcome> m_refused;
  std::optional<ShortcutOutcome> m_refuse_all;
  bool m_holding = false;
  std::uint64_t m_generation = 0;
  std::vector<Held> m_held;
  std::function<void(const std::string&, ShortcutState)> m_handler;
};

}  // namespace mirval::platform::headless
