#pragma once

// A desktop portal of the test's own that offers the global shortcuts interface, answering
// each binding as the test tells it to.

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

  PortalStandIn(const std::string& bus_address, Answer answer);
  bool running() const { return m_running; }
  std::vector<Binding> bindings();
  std::vector<std::string> closed_sessions();
  // The shortcut of the last binding is pressed (Activated) or let go (Deactivated).
  void press(bool pressed);

 private:
  GVariant* answer_call(const std::string& sender, const std::string& method, GVariant* parameters);

  Answer m_answer;
  bool m_running = false;
  std::mutex m_mutex;
  std::vector<Binding> m_bindings;
  std::vector<std::string> m_closed;
  // Last, so that its thread, which runs the handlers, ends before what they use goes.
  BusPeer m_peer;
};

}  // namespace mirval::testing
