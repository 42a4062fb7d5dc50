#include "gui/notice_stand_in.h"

namespace mirval::testing {
namespace {

constexpr const char* NOTIFICATIONS_XML =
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
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

}  // namespace

NoticeStandIn::NoticeStandIn(const std::string& bus_address) : m_peer(bus_address) {
  const bool served =
      m_peer.serve("/org/freedesktop/Notifications", NOTIFICATIONS_XML,
                   [this](const std::string&, const std::string& method, GVariant* parameters,
                          std::string&) -> GVariant* {
                     if (method == "GetCapabilities") {
                       const char* caps[] = {"body", "actions", nullptr};
                       return g_variant_new("(^as)", caps);
                     }
                     if (method == "GetServerInformation")
                       return g_variant_new("(ssss)", "stand-in", "mirval-test", "1.0", "1.2");
                     if (method == "Notify") {
                       const char* summary = nullptr;
                       const char* body = nullptr;
                       g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr,
                                     &summary, &body, nullptr, nullptr, nullptr);
                       std::lock_guard lock(m_mutex);
                       m_notices.push_back(Notice{summary, body});
                       return g_variant_new("(u)", static_cast<guint32>(m_notices.size()));
                     }
                     return nullptr;
                   });
  m_running = served && m_peer.own_name("org.freedesktop.Notifications");
}

std::vector<NoticeStandIn::Notice> NoticeStandIn::notices() {
  std::lock_guard lock(m_mutex);
  return m_notices;
}

}  // namespace mirval::testing
