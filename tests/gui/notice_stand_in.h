#pragma once

// A notification server of the test's own, recording the notices the program shows.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gui/bus_stand_in.h"

namespace mirval::testing {

// The server side of org.freedesktop.Notifications, as a notification server offers it.
inline constexpr const char* NOTIFICATIONS_XML =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='ActivationToken'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

class NoticeStandIn {
 public:
  struct Notice {
    std::string summary;
    std::string body;
  };

  explicit NoticeStandIn(const std::string& bus_address);
  bool running() const { return m_running; }
  std::vector<Notice> notices();
  // The methods called so far, in order, answered or not.
  std::vector<std::string> calls();
  BusPeer& peer() { return m_peer; }
  // A click on notification `id` (the n-th shown has id n), as a server of the protocol's
  // version 1.2 reports it: the token to raise a window with, then the default action.
  void click(std::uint32_t id, const std::string& activation_token);

 private:
  bool m_running = false;
  std::mutex m_mutex;
  std::vector<Notice> m_notices;
  std::vector<std::string> m_calls;
  // Last, so that its thread, which runs the handlers, ends before what they use goes.
  BusPeer m_peer;
};

}  // namespace mirval::testing
