/*
 * Stands in for a desktop notification server on the bus at `bus_address`. The constructor serves
 * the Notifications interface at its fixed object path through one handler, then claims the
 * well-known name, so running() is true only if both steps succeeded. The handler runs on the
 * peer's thread: it logs every method name and keeps each Notify's summary and body under m_mutex.
 * calls() and notices() give the test copies taken under the same lock. click() plays a user's
 * activation back as signals.
 */
#include "gui/notice_stand_in.h"

namespace mirval::testing {

NoticeStandIn::NoticeStandIn(const std::string& bus_address) : m_peer(bus_address) {
  const bool served =
      m_peer.serve("/org/freedesktop/Notifications", NOTIFICATIONS_XML,
                   [this](const std::string&, const std::string& method, GVariant* parameters,
                          std::string&) -> GVariant* {
                     {
                       std::lock_guard lock(m_mutex);
                       // Logged before any method is matched, so names this handler does not
                       // answer are kept too.
                       m_calls.push_back(method);
                     }
                     if (method == "GetCapabilities") {
                       // The trailing nullptr ends the array that the "^as" format reads.
                       const char* caps[] = {"body", "actions", nullptr};
                       return g_variant_new("(^as)", caps);
                     }
                     if (method == "GetServerInformation")
                       return g_variant_new("(ssss)", "stand-in", "mirval-test", "1.0", "1.2");
                     if (method == "Notify") {
                       const char* summary = nullptr;
                       const char* body = nullptr;
                       // Only summary and body are kept; nullptr skips the other six arguments.
                       // "&s" borrows the strings from `parameters`, and Notice copies them before
                       // the handler returns.
                       g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr,
                                     &summary, &body, nullptr, nullptr, nullptr);
                       std::lock_guard lock(m_mutex);
                       m_notices.push_back(Notice{summary, body});
                       // The id is the count after the push, so ids count up from 1. For example,
                       // the third Notify is answered with 3, which is the id click() expects.
                       return g_variant_new("(u)", static_cast<guint32>(m_notices.size()));
                     }
                     return nullptr;
                   });
  // Serving comes before taking the name, so a client that finds the name already finds the object
  // behind it.
  m_running = served && m_peer.own_name("org.freedesktop.Notifications");
}

void NoticeStandIn::click(std::uint32_t id, const std::string& activation_token) {
  const std::string path = "/org/freedesktop/Notifications";
  const std::string interface = "org.freedesktop.Notifications";
  m_peer.emit(path, interface, "ActivationToken",
              g_variant_new("(us)", id, activation_token.c_str()));
  m_peer.emit(path, interface, "ActionInvoked", g_variant_new("(us)", id, "default"));
}

std::vector<std::string> NoticeStandIn::calls() {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

std::vector<NoticeStandIn::Notice> NoticeStandIn::notices() {
  std::lock_guard lock(m_mutex);
  return m_notices;
}

}  // namespace mirval::testing
