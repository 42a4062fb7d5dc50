#pragma once

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "common/locked.h"
#include "core/settings.h"

namespace mirval {

// The shell's shared state. Each field has its own lock; no code holds two at once.
struct AppState {
  // Ids of the tray's four shortcut check items of the most recently built menu.
  Locked<std::vector<std::string>> shortcut_items;
  // Writers save "settings.json" while they hold this lock.
  Locked<Settings> settings;
  // Ids of notices a page asked for that were already shown.
  Locked<std::set<std::string>> seen_notification_ids;
  // Reload the main window at its next focus (a payment or billing link was opened outside).
  std::atomic<bool> reload_pending{false};
  // False once the desktop said it offers no global shortcuts: the tray's choices go grey.
  std::atomic<bool> shortcuts_offered{true};

  explicit AppState(Settings initial) : settings(std::move(initial)) {}
};

}  // namespace mirval
