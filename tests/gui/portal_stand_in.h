#pragma once

// A desktop portal of the test's own that offers the global shortcuts interface, answering
// each binding as the test tells it to; or the portal of a KDE Plasma 5.27 session with Plasma's
// backend of it, which binds only what it is given at a session's creation.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gui/bus_stand_in.h"

namespace mirval::testing {

class PortalStandIn {
 public:
  enum class Answer {
    Bind,       // binds the shortcut to its preferred trigger
    NoTrigger,  // lists the shortcut without a trigger, as for keys another program holds
    Decline,    // the person cancels the desktop's dialog
  };

  enum class Desktop {
    Any,
    // The portal passes only the two tokens of CreateSession on; its BindShortcuts opens System
    // Settings' shortcuts page and binds nothing, answering an empty list. Plasma's backend,
    // spoken to directly, binds the shortcuts of CreateSession's "shortcuts" option under a
    // component named after the app id (the session token without one), and keeps their keys.
    Plasma527,
  };

  struct Binding {
    std::string session;
    std::string id;
    std::string description;
    std::string preferred_trigger;
    std::string component;  // Plasma's backend only
  };

  // Answers every call and request this long after it came, one at a time, as a portal whose
  // backend is busy does; NEVER for one that does not answer at all.
  static constexpr auto NEVER = std::chrono::milliseconds::max();

  PortalStandIn(const std::string& bus_address, Answer answer,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                Desktop desktop = Desktop::Any);
  ~PortalStandIn();
  bool running() const { return m_running; }
  std::vector<Binding> bindings();
  std::vector<std::string> closed_sessions();
  // When the first call came (the epoch while none has), and how many were answered.
  std::chrono::steady_clock::time_point first_asked();
  int answered();
  // The shortcut of the last binding is pressed (Activated) or let go (Deactivated).
  void press(bool pressed);
  // The next binding only is declined; those after it are answered as before.
  void decline_next();
  // The portal closes the last binding's session (Closed), as it does when its backend ends.
  void close_last_session();
  // Plasma: how often System Settings was opened, and keys another program holds.
  int settings_opened();
  void hold_in_plasma(std::string trigger);

 private:
  GVariant* answer_call(const std::string& sender, const std::string& method, GVariant* parameters);
  GVariant* answer_backend(const std::string& method, GVariant* parameters);
  void serve_session(const std::string& path, const char* xml);
  // The last binding, and whether Plasma's backend made it; false while there is none.
  bool last_binding(Binding& last, bool& by_backend);
  // Holds the peer's thread for the delay, or until the stand-in goes; then counts the answer.
  void stall();

  Answer m_answer;
  Desktop m_desktop;
  bool m_last_by_backend = false;
  bool m_decline_next = false;
  int m_settings_opened = 0;
  std::set<std::string> m_plasma_held;
  std::map<std::string, std::string> m_plasma_keys;  // "component/id" → trigger
  std::chrono::milliseconds m_delay;
  bool m_stopping = false;
  std::chrono::steady_clock::time_point m_first_asked;
  int m_answered = 0;
  std::condition_variable m_stop;
  bool m_running = false;
  std::mutex m_mutex;
  std::vector<Binding> m_bindings;
  std::vector<std::string> m_closed;
  // Last, so that its thread, which runs the handlers, ends before what they use goes.
  BusPeer m_peer;
};

}  // namespace mirval::testing
