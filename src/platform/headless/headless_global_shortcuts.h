#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/global_shortcuts.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

class HeadlessGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit HeadlessGlobalShortcuts(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> register_shortcut(std::string_view accelerator) override;
  void unregister_all() override;
  void on_shortcut(
      std::function<void(const std::string& accelerator, ShortcutState)> handler) override;

  // Another program holds `accelerator`: registering it fails.
  void hold_elsewhere(std::string accelerator);
  std::set<std::string> registered() const;
  void press(const std::string& accelerator);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::set<std::string> m_registered;
  std::set<std::string> m_held_elsewhere;
  std::function<void(const std::string&, ShortcutState)> m_handler;
};

}  // namespace mirval::platform::headless
