#pragma once

// A desktop portal of the test's own that offers the global shortcuts interface, answering
// each binding as the test tells it to.

#include <chrono>
#include <condition_variable>
#include <mutex>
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

  struct Binding {
    std::string session;
    std::string id;
    std::string description;
    std::string preferred_trigger;
  };

  // Answers every call and request this long after it came, one at a time, as a portal whose
  // backend is busy does; NEVER for one that does not answer at all.
  static constexpr auto NEVER = std::chrono::milliseconds::max();

  PortalStandIn(const std::string& bus_address, Answer answer,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~PortalStandIn();
  bool running() const { return m_running; }
  std::vector<Binding> bindings();
  std::vector<std::string> closed_sessions();
  // When the first call came (the epoch while none has), and how many were answered.
  std::chrono::steady_clock::time_point first_asked();
  int answered();
  // The shortcut of the last binding is pressed (Activated) or let go (Deactivated).
  void press(bool pressed);

 private:
  GVariant* answer_call(const std::string& sender, const std::string& method, GVariant* parameters);
  // Holds the peer's thread for the delay, or until the stand-in goes; then counts the answer.
  void stall();

  Answer m_answer;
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
