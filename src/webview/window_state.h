#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows.h"

namespace mirval::webview {

// Keeps each window's size, position, maximized, visible, decorations and full-screen aspects in
// ".window-state.json" of the roaming folder, and restores them when a window is built.
class WindowStateService {
 public:
  // `path` is none when the roaming folder cannot be resolved: nothing is read or saved.
  WindowStateService(platform::Windows& windows, std::optional<std::string> path);

  // UI thread. Restores the saved aspects of a window just built; shows it when its saved state
  // says visible or when nothing is saved for its label, and focuses it then unless `focus` says
  // it leaves the keyboard where it is.
  void restore(std::string_view label, platform::ShowFocus focus = platform::ShowFocus::Take);

  // UI thread. Records the window's current aspects and writes the file.
  void save(std::string_view label);
  // UI thread. Records every open window and writes the file (at exit).
  void save_all();

  std::optional<platform::WindowGeometry> saved(std::string_view label) const;

 private:
  void load();
  void write();

  platform::Windows& m_windows;
  std::optional<std::string> m_path;
  mutable std::mutex m_mutex;
  std::map<std::string, platform::WindowGeometry, std::less<>> m_saved;
};

}  // namespace mirval::webview
