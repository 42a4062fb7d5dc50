/*
 * Plays the desktop portal's global shortcuts service on a test bus through a BusPeer, whose
 * thread runs every handler registered here. The constructor serves the portal object and, for
 * Plasma527, Plasma's backend, then takes the bus names. Each call first passes through stall,
 * then answer_call or answer_backend records bindings and serves a session object whose Close is
 * logged. All state the handlers and the test thread share sits behind m_mutex. The test drives
 * the client through press and close_last_session, which emit signals for the last binding.
 */
#include "gui/portal_stand_in.h"

#include <utility>

namespace mirval::testing {
namespace {

// Serves both the portal and backend interfaces, carries their Activated and Deactivated signals,
// and prefixes every request and session path built below.
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";

constexpr const char* SHORTCUTS_XML =
    "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' direction='in'/>"
    "<arg type='a(sa{sv})' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "<signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/>"
    "<arg type='a{sv}'/></signal>"
    "<signal name='Deactivated'><arg type='o'/><arg type='s'/><arg type='t'/>"
    "<arg type='a{sv}'/></signal>"
    "</interface></node>";

constexpr const char* SESSION_XML =
    "<node><interface name='org.freedesktop.portal.Session'>"
    "<method name='Close'/><signal name='Closed'><arg type='a{sv}'/></signal>"
    "</interface></node>";

// Unlike the portal's BindShortcuts, the backend's CreateSession returns its response code and
// results in the reply itself, with no Request object.
constexpr const char* BACKEND_XML =
    "<node><interface name='org.freedesktop.impl.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='o' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='u' direction='out'/><arg type='a{sv}' direction='out'/></method>"
    "<signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/>"
    "<arg type='a{sv}'/></signal>"
    "<signal name='Deactivated'><arg type='o'/><arg type='s'/><arg type='t'/>"
    "<arg type='a{sv}'/></signal>"
    "</interface></node>";

constexpr const char* BACKEND_SESSION_XML =
    "<node><interface name='org.freedesktop.impl.portal.Session'>"
    "<method name='Close'/><signal name='Closed'/></interface></node>";

// Gives "" when the key is missing or is not a string; the "&s" text is borrowed from dict, so it
// is copied into the returned string.
std::string lookup(GVariant* dict, const char* key) {
  const char* text = nullptr;
  return g_variant_lookup(dict, key, "&s", &text) ? text : "";
}

// The request and session paths the portal documentation gives: the caller's unique name
// without ":" and with "_" for ".", then the caller's token.
std::string portal_path(const char* kind, std::string sender, const std::string& token) {
  // Example: sender ":1.42" with token "t" gives "/org/freedesktop/portal/desktop/session/1_42/t".
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(PORTAL_PATH) + "/" + kind + "/" + sender + "/" + token;
}

}  // namespace

PortalStandIn::PortalStandIn(const std::string& bus_address, Answer answer,
                             std::chrono::milliseconds delay, Desktop desktop)
    : m_answer(answer), m_desktop(desktop), m_delay(delay), m_peer(bus_address) {
  const bool served = m_peer.serve(
      PORTAL_PATH, SHORTCUTS_XML,
      [this](const std::string& sender, const std::string& method, GVariant* parameters,
             std::string&) {
        stall();
        return answer_call(sender, method, parameters);
      },
      [this](const std::string& name) -> GVariant* {
        stall();
        return name == "version" ? g_variant_new_uint32(1) : nullptr;
      });
  bool backend = true;
  // The portal name is taken last, after the objects are served, and running() is true only if
  // every step succeeded.
  if (desktop == Desktop::Plasma527)
    backend = m_peer.serve(PORTAL_PATH, BACKEND_XML,
                           [this](const std::string&, const std::string& method,
                                  GVariant* parameters, std::string&) {
                             stall();
                             return answer_backend(method, parameters);
                           }) &&
              m_peer.own_name("org.freedesktop.impl.portal.desktop.kde");
  m_running = served && backend && m_peer.own_name("org.freedesktop.portal.Desktop");
}

// Both session XMLs have only Close, so any call on the path means Close and is logged for
// closed_sessions(); the result of serve is not checked.
void PortalStandIn::serve_session(const std::string& path, const char* xml) {
  m_peer.serve(
      path, xml,
      [this, path](const std::string&, const std::string&, GVariant*, std::string&) -> GVariant* {
        std::lock_guard lock(m_mutex);
        m_closed.push_back(path);
        return nullptr;
      });
}

GVariant* PortalStandIn::answer_backend(const std::string&, GVariant* parameters) {
  const char* session = nullptr;
  const char* app_id = nullptr;
  GVariant* options = nullptr;
  // The first object path, the request handle, is skipped; options is a new reference and is
  // released at the end.
  g_variant_get(parameters, "(&o&o&s@a{sv})", nullptr, &session, &app_id, &options);
  const std::string path = session;
  // With an empty app id the component is the session token, the text after the last "/":
  // ".../session/1_42/tok" gives "tok".
  const std::string component = *app_id ? app_id : path.substr(path.rfind('/') + 1);
  serve_session(path, BACKEND_SESSION_XML);
  GVariantBuilder listed;
  g_variant_builder_init(&listed, G_VARIANT_TYPE("a(sa{sv})"));
  // A missing or wrongly typed "shortcuts" option yields null, and the reply then lists no
  // shortcuts.
  if (GVariant* shortcuts =
          g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
      Binding b{path, id, lookup(props, "description"), lookup(props, "preferred_trigger"),
                component};
      std::string trigger;
      {
        std::lock_guard lock(m_mutex);
        m_bindings.push_back(b);
        // Makes press and close_last_session speak the backend's interfaces instead of the
        // portal's.
        m_last_by_backend = true;
        // Keys given before stay; new ones are the preferred keys unless another program has
        // them.
        std::string& kept = m_plasma_keys[component + "/" + id];
        // operator[] makes an empty entry on first sight. A key once given stays, whatever later
        // preferred triggers say. Example: after hold_in_plasma("CTRL+SPACE"), a shortcut
        // preferring "CTRL+SPACE" gets "" and stays unassigned, so a later session tries the
        // preferred key again.
        if (kept.empty() && !m_plasma_held.count(b.preferred_trigger)) kept = b.preferred_trigger;
        trigger = kept;
      }
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&out, "{sv}", "description",
                            g_variant_new_string(b.description.c_str()));
      g_variant_builder_add(&out, "{sv}", "trigger_description",
                            g_variant_new_string(trigger.c_str()));
      g_variant_builder_add(&listed, "(sa{sv})", id, &out);
      g_variant_unref(props);
    }
    g_variant_unref(shortcuts);
  }
  g_variant_unref(options);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&listed));
  // Response 0 is success; the listed shortcuts travel with it in the reply.
  return g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results));
}

// Wakes handlers waiting in stall before any member goes: m_peer, destroyed first, ends its
// thread, which could otherwise wait forever under NEVER.
PortalStandIn::~PortalStandIn() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stop.notify_all();
}

void PortalStandIn::stall() {
  std::unique_lock lock(m_mutex);
  if (m_first_asked == std::chrono::steady_clock::time_point())
    m_first_asked = std::chrono::steady_clock::now();
  // NEVER is milliseconds::max, which a timed wait would have to add to the clock's current time,
  // so it gets an untimed wait instead.
  if (m_delay == NEVER)
    m_stop.wait(lock, [&] { return m_stopping; });
  else if (m_delay.count() > 0)
    m_stop.wait_for(lock, m_delay, [&] { return m_stopping; });
  ++m_answered;
}

std::chrono::steady_clock::time_point PortalStandIn::first_asked() {
  std::lock_guard lock(m_mutex);
  return m_first_asked;
}

int PortalStandIn::answered() {
  std::lock_guard lock(m_mutex);
  return m_answered;
}

GVariant* PortalStandIn::answer_call(const std::string& sender, const std::string& method,
                                     GVariant* parameters) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  guint32 response = 0;
  GVariant* options = nullptr;
  // Any method other than CreateSession is taken as BindShortcuts.
  if (method == "CreateSession") {
    g_variant_get(parameters, "(@a{sv})", &options);
    const std::string session =
        portal_path("session", sender, lookup(options, "session_handle_token"));
    serve_session(session, SESSION_XML);
    g_variant_builder_add(&results, "{sv}", "session_handle",
                          g_variant_new_string(session.c_str()));
  } else {
    const char* session = nullptr;
    GVariantIter* shortcuts = nullptr;
    // The parent window argument is skipped; shortcuts is an iterator that must be freed below.
    g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, nullptr, &options);
    Answer answer;
    {
      std::lock_guard lock(m_mutex);
      // exchange clears the flag as it reads it, so decline_next affects this one call only.
      answer = std::exchange(m_decline_next, false) ? Answer::Decline : m_answer;
      m_last_by_backend = false;
      if (m_desktop == Desktop::Plasma527) ++m_settings_opened;
    }
    // Plasma 5.27 opens its settings page and answers an empty list.
    const bool binds = m_desktop != Desktop::Plasma527;
    GVariantBuilder listed;
    g_variant_builder_init(&listed, G_VARIANT_TYPE("a(sa{sv})"));
    const char* id = nullptr;
    GVariant* props = nullptr;
    // With binds false the loop does not run, and Plasma's portal answers an empty list; the
    // iterator is still freed after it.
    while (binds && g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &props)) {
      Binding b{session, id, lookup(props, "description"), lookup(props, "preferred_trigger")};
      {
        std::lock_guard lock(m_mutex);
        m_bindings.push_back(b);
      }
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&out, "{sv}", "description",
                            g_variant_new_string(b.description.c_str()));
      g_variant_builder_add(
          &out, "{sv}", "trigger_description",
          g_variant_new_string(answer == Answer::Bind ? "Press Ctrl+Shift+Space" : ""));
      g_variant_builder_add(&listed, "(sa{sv})", id, &out);
      g_variant_unref(props);
    }
    g_variant_iter_free(shortcuts);
    // Response 1 is the portal's "cancelled" code; the results then carry no shortcuts.
    if (answer == Answer::Decline) {
      response = 1;
      g_variant_builder_clear(&listed);
    } else {
      g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&listed));
    }
  }
  // Both branches set options, so both take the request path from its "handle_token".
  const std::string request = portal_path("request", sender, lookup(options, "handle_token"));
  g_variant_unref(options);
  // The answer comes as the request's Response signal; the reply only names the request.
  m_peer.emit(request, "org.freedesktop.portal.Request", "Response",
              g_variant_new("(ua{sv})", response, &results));
  return g_variant_new("(o)", request.c_str());
}

std::vector<PortalStandIn::Binding> PortalStandIn::bindings() {
  std::lock_guard lock(m_mutex);
  return m_bindings;
}

std::vector<std::string> PortalStandIn::closed_sessions() {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

void PortalStandIn::decline_next() {
  std::lock_guard lock(m_mutex);
  m_decline_next = true;
}

int PortalStandIn::settings_opened() {
  std::lock_guard lock(m_mutex);
  return m_settings_opened;
}

void PortalStandIn::hold_in_plasma(std::string trigger) {
  std::lock_guard lock(m_mutex);
  m_plasma_held.insert(std::move(trigger));
}

// Copies out under the lock, so callers emit signals without holding m_mutex.
bool PortalStandIn::last_binding(Binding& last, bool& by_backend) {
  std::lock_guard lock(m_mutex);
  if (m_bindings.empty()) return false;
  last = m_bindings.back();
  by_backend = m_last_by_backend;
  return true;
}

void PortalStandIn::close_last_session() {
  Binding last;
  bool backend = false;
  if (!last_binding(last, backend)) return;
  // The backend's Closed signal has no arguments, while the portal's carries an empty a{sv}, as
  // their XML declares.
  if (backend)
    m_peer.emit(last.session, "org.freedesktop.impl.portal.Session", "Closed", nullptr);
  else
    m_peer.emit(last.session, "org.freedesktop.portal.Session", "Closed",
                g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
}

// The signal always names the last binding's session and id, with a fixed timestamp of 1000 and no
// options.
void PortalStandIn::press(bool pressed) {
  Binding last;
  bool backend = false;
  if (!last_binding(last, backend)) return;
  m_peer.emit(PORTAL_PATH,
              backend ? "org.freedesktop.impl.portal.GlobalShortcuts"
                      : "org.freedesktop.portal.GlobalShortcuts",
              pressed ? "Activated" : "Deactivated",
              g_variant_new("(ost@a{sv})", last.session.c_str(), last.id.c_str(),
                            static_cast<guint64>(1000),
                            g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
}

}  // namespace mirval::testing
