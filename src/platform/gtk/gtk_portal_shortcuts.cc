#include "platform/gtk/gtk_portal_shortcuts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace mirval::platform::gtk {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SHORTCUTS_INTERFACE = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";
constexpr const char* SHORTCUT_ID = "show-and-talk";
// The program binds one shortcut, so the portal's answer lists one; no more are looked at.
constexpr std::size_t MAX_LISTED_SHORTCUTS = 16;

enum class Step { CreateSession, BindShortcuts };

// A session handle comes as an object path from some portals and as a string from others.
std::string string_member(GVariant* dict, const char* key) {
  GVariant* value = g_variant_lookup_value(dict, key, nullptr);
  if (!value) return "";
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

}  // namespace

struct PortalShortcuts::Core {
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* connection = nullptr;  // a reference of our own, once connected
  std::string description;
  std::function<void(bool)> offered;
  // The current bind: what a callback's ticket must match to act.
  std::uint64_t generation = 0;
  std::function<void(PortalBinding)> done;
  std::string session;  // the open session's handle, empty when none is open
  std::string accelerator;
  std::string trigger;
  unsigned int counter = 0;
  unsigned int activation = 0;
  // Subscriptions to the Response of requests not answered yet, superseded ones included.
  std::vector<unsigned int> responses;
  std::function<void(const std::string&, ShortcutState)> handler;

  ~Core() {
    g_cancellable_cancel(cancellable);
    if (connection) {
      for (unsigned int id : responses) g_dbus_connection_signal_unsubscribe(connection, id);
      if (activation) g_dbus_connection_signal_unsubscribe(connection, activation);
      g_object_unref(connection);
    }
    g_object_unref(cancellable);
  }
};

namespace {

using Core = PortalShortcuts::Core;

// What a bus callback carries: the state it may act on, weakly, and the bind it belongs to.
struct Ticket {
  std::weak_ptr<Core> core;
  std::uint64_t generation = 0;
  Step step = Step::CreateSession;
  std::string path;               // the request's object path
  unsigned int subscription = 0;  // its Response subscription
};

void free_ticket(gpointer data) noexcept { delete static_cast<Ticket*>(data); }

std::string next_token(Core& core) {
  return "mirval" + std::to_string(::getpid()) + "_" + std::to_string(++core.counter);
}

void report_offered(Core& core, bool offered) {
  auto report = std::move(core.offered);
  core.offered = nullptr;
  if (report) report(offered);
}

void finish(Core& core, PortalBinding binding) {
  auto done = std::move(core.done);
  core.done = nullptr;
  if (done) done(binding);
}

void close_session(GDBusConnection* connection, const std::string& session) {
  // Closing the session lets go of its shortcuts; nothing waits for the answer.
  g_dbus_connection_call(connection, PORTAL_NAME, session.c_str(), "org.freedesktop.portal.Session",
                         "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

void stop_listening(Core& core, unsigned int subscription) {
  auto it = std::find(core.responses.begin(), core.responses.end(), subscription);
  if (it == core.responses.end()) return;
  core.responses.erase(it);
  g_dbus_connection_signal_unsubscribe(core.connection, subscription);
}

void request(const std::shared_ptr<Core>& core, const char* method, GVariant* leading,
             GVariantBuilder* options, Step step);

void answered(const std::shared_ptr<Core>& core, Step step, guint32 response, GVariant* results) {
  if (response != 0) {
    finish(*core, PortalBinding::Refused);
    return;
  }
  if (step == Step::CreateSession) {
    const std::string session = string_member(results, "session_handle");
    if (session.empty() || !g_variant_is_object_path(session.c_str())) {
      finish(*core, PortalBinding::Refused);
      return;
    }
    core->session = session;
    GVariantBuilder shortcut;
    g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&shortcut, "{sv}", "description",
                          g_variant_new_string(core->description.c_str()));
    g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                          g_variant_new_string(core->trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", SHORTCUT_ID, &shortcut);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    request(core, "BindShortcuts",
            g_variant_new("(oa(sa{sv})s)", core->session.c_str(), &shortcuts, ""), &options,
            Step::BindShortcuts);
    return;
  }
  // Bound when the desktop gave our shortcut a trigger; listed without one, or not listed, it
  // holds no keys.
  PortalBinding result = PortalBinding::NoTrigger;
  if (GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
    const std::size_t n = std::min(g_variant_n_children(list), MAX_LISTED_SHORTCUTS);
    for (std::size_t i = 0; i < n; ++i) {
      const char* id = nullptr;
      GVariant* props = nullptr;
      g_variant_get_child(list, i, "(&s@a{sv})", &id, &props);
      if (g_str_equal(id, SHORTCUT_ID) && !string_member(props, "trigger_description").empty())
        result = PortalBinding::Bound;
      g_variant_unref(props);
    }
    g_variant_unref(list);
  }
  finish(*core, result);
}

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) noexcept {
  auto* ticket = static_cast<Ticket*>(data);
  auto core = ticket->core.lock();
  if (!core || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  const Step step = ticket->step;
  const bool current = core->generation == ticket->generation;
  // One answer per request; the ticket goes with the subscription.
  stop_listening(*core, ticket->subscription);
  if (current) {
    answered(core, step, response, results);
  } else if (step == Step::CreateSession && response == 0) {
    // A session made for a bind that a later one superseded holds nothing we want.
    const std::string session = string_member(results, "session_handle");
    if (g_variant_is_object_path(session.c_str())) close_session(core->connection, session);
  }
  g_variant_unref(results);
}

unsigned int listen_for_response(const std::shared_ptr<Core>& core, std::uint64_t generation,
                                 const std::string& path, Step step) {
  auto* ticket = new Ticket{core, generation, step, path, 0};
  ticket->subscription = g_dbus_connection_signal_subscribe(
      core->connection, PORTAL_NAME, REQUEST_INTERFACE, "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, ticket, free_ticket);
  core->responses.push_back(ticket->subscription);
  return ticket->subscription;
}

void on_requested(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  auto core = ticket->core.lock();
  if (!core) {
    if (reply) g_variant_unref(reply);
    return;
  }
  if (!reply) {
    stop_listening(*core, ticket->subscription);
    if (core->generation == ticket->generation) finish(*core, PortalBinding::Refused);
    return;
  }
  const char* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // Portals before version 0.9 name the request by a path of their own.
  if (ticket->path != handle) {
    stop_listening(*core, ticket->subscription);
    listen_for_response(core, ticket->generation, handle, ticket->step);
  }
  g_variant_unref(reply);
}

// Calls a portal method whose answer comes as the Response of a request object.
void request(const std::shared_ptr<Core>& core, const char* method, GVariant* leading,
             GVariantBuilder* options, Step step) {
  const std::string token = next_token(*core);
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // The request's path is known before the call, so its answer cannot come before we listen.
  std::string sender = g_dbus_connection_get_unique_name(core->connection);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  const std::string path = std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
  const unsigned int subscription = listen_for_response(core, core->generation, path, step);

  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE_TUPLE);
  if (leading) {
    GVariantIter iter;
    g_variant_iter_init(&iter, g_variant_ref_sink(leading));
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
      g_variant_builder_add_value(&parameters, child);
      g_variant_unref(child);
    }
    g_variant_unref(leading);
  }
  g_variant_builder_add_value(&parameters, g_variant_builder_end(options));
  g_dbus_connection_call(core->connection, PORTAL_NAME, PORTAL_PATH, SHORTCUTS_INTERFACE, method,
                         g_variant_builder_end(&parameters), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, core->cancellable, on_requested,
                         new Ticket{core, core->generation, step, path, subscription});
}

void on_activation(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                   GVariant* parameters, gpointer data) noexcept {
  auto core = static_cast<Ticket*>(data)->core.lock();
  if (!core) return;
  const bool pressed = g_str_equal(member, "Activated");
  if (!pressed && !g_str_equal(member, "Deactivated")) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* id = nullptr;
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  if (core->session.empty() || core->session != session || !g_str_equal(id, SHORTCUT_ID)) return;
  auto handler = core->handler;
  if (handler)
    handler(core->accelerator, pressed ? ShortcutState::Pressed : ShortcutState::Released);
}

void on_version(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) g_variant_unref(reply);
  if (auto core = ticket->core.lock()) report_offered(*core, reply != nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GDBusConnection* connection = g_bus_get_finish(result, nullptr);
  auto core = ticket->core.lock();
  if (!core) {
    if (connection) g_object_unref(connection);
    return;
  }
  if (!connection) {
    report_offered(*core, false);
    return;
  }
  core->connection = connection;
  core->activation = g_dbus_connection_signal_subscribe(
      connection, PORTAL_NAME, SHORTCUTS_INTERFACE, nullptr, PORTAL_PATH, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_activation, new Ticket{core}, free_ticket);
  // The portal starts on demand; an answer to the version tells that it offers the interface.
  g_dbus_connection_call(connection, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", SHORTCUTS_INTERFACE, "version"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, core->cancellable,
                         on_version, new Ticket{core});
}

}  // namespace

std::string portal_trigger(const Accelerator& accelerator) {
  std::string out;
  auto add = [&](Modifier m, const char* name) {
    if (accelerator.modifiers & static_cast<std::uint8_t>(m)) out += std::string(name) + "+";
  };
  add(Modifier::Control, "CTRL");
  add(Modifier::Alt, "ALT");
  add(Modifier::Shift, "SHIFT");
  add(Modifier::Super, "LOGO");
  return out + accelerator.key;
}

std::unique_ptr<PortalShortcuts> PortalShortcuts::create(
    std::string description, std::function<void(bool offered)> offered) {
  auto core = std::make_shared<Core>();
  core->description = std::move(description);
  core->offered = std::move(offered);
  g_bus_get(G_BUS_TYPE_SESSION, core->cancellable, on_bus, new Ticket{core});
  return std::unique_ptr<PortalShortcuts>(new PortalShortcuts(std::move(core)));
}

PortalShortcuts::~PortalShortcuts() { unbind(); }

void PortalShortcuts::bind(const Accelerator& accelerator, const std::string& accelerator_text,
                           std::function<void(PortalBinding)> done) {
  unbind();
  m_core->done = std::move(done);
  if (!m_core->connection) {
    finish(*m_core, PortalBinding::Refused);
    return;
  }
  m_core->accelerator = accelerator_text;
  m_core->trigger = portal_trigger(accelerator);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(next_token(*m_core).c_str()));
  request(m_core, "CreateSession", nullptr, &options, Step::CreateSession);
}

void PortalShortcuts::unbind() {
  // Whatever is still on its way belongs to an earlier bind from now on.
  ++m_core->generation;
  m_core->done = nullptr;
  if (!m_core->session.empty() && m_core->connection)
    close_session(m_core->connection, m_core->session);
  m_core->session.clear();
  m_core->accelerator.clear();
}

void PortalShortcuts::on_shortcut(
    std::function<void(const std::string& accelerator, ShortcutState)> handler) {
  m_core->handler = std::move(handler);
}

}  // namespace mirval::platform::gtk
