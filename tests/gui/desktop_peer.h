#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mirval::testing {

// A program of the desktop's own (a window manager, an XEmbed system tray) on this case's X
// server, ended with the case.
class DesktopPeer {
 public:
  // Starts `argv` (looked up on PATH) and waits until it owns the X selection `selection` of
  // screen 0, the sign that it has taken up its job.
  DesktopPeer(const std::vector<std::string>& argv, const std::string& selection);
  ~DesktopPeer();
  DesktopPeer(const DesktopPeer&) = delete;
  DesktopPeer& operator=(const DesktopPeer&) = delete;

  bool running() const { return m_running; }
  // Ends it now, as a panel that quits does.
  void stop();

 private:
  pid_t m_pid = -1;
  bool m_running = false;
};

// The window manager: it iconifies windows and tells them so, as a desktop's does.
inline std::vector<std::string> window_manager() { return {"openbox", "--sm-disable"}; }
inline constexpr const char* WINDOW_MANAGER_SELECTION = "WM_S0";
// A panel that is nothing but an XEmbed system tray.
inline std::vector<std::string> system_tray() { return {"trayer", "--edge", "top"}; }
inline constexpr const char* SYSTEM_TRAY_SELECTION = "_NET_SYSTEM_TRAY_S0";

}  // namespace mirval::testing
