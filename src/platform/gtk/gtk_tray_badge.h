#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace mirval::platform::gtk {

// The main window's unread badge, which the tray draws into its icon too, since the tray icon is
// where many desktops show the program. The window attention service sets it; the
// tray listens. UI thread.
class TrayBadge {
 public:
  void set(std::optional<std::string> png) {
    // The same badge again would send the host the same pictures.
    if (png == m_png) return;
    m_png = std::move(png);
    if (m_listener) m_listener(m_png);
  }
  // One listener; an empty function stops listening.
  void listen(std::function<void(const std::optional<std::string>& png)> listener) {
    m_listener = std::move(listener);
  }
  const std::optional<std::string>& png() const { return m_png; }

 private:
  std::optional<std::string> m_png;
  std::function<void(const std::optional<std::string>&)> m_listener;
};

}  // namespace mirval::platform::gtk
