#include "platform/gtk/gtk_portal_shortcuts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace mirval::platform::gtk {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* KDE_BACKEND_NAME = "org.freedesktop.impl.portal.desktop.kde";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SHORTCUTS_INTERFACE = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* BACKEND_SHORTCUTS_INTERFACE = "org.freedesktop.impl.portal.GlobalShortcuts";
constexpr const char* SESSION_INTERFACE = "org.freedesktop.portal.Session";
constexpr const char* BACKEND_SESSION_INTERFACE = "org.freedesktop.impl.portal.Session";
constexpr const char* REQUEST_INTERFACE = "org.freedesktop.portal.Request";
constexpr const char* SHORTCUT_ID = "show-and-talk";
// The program binds one shortcut, so the portal's answer lists one; no more are looked at.
constexpr std::size_t MAX_LISTED_SHORTCUTS = 16;
// A portal that closes each session as soon as it is bound gets the shortcut back this often in
// a row, not for ever.
constexpr int MAX_REBINDS = 3;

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

// The caller's part of a request or session path: its unique name without ":" and with "_"
// for ".".
std::string sender_element(GDBusConnection* connection) {
  std::string sender = g_dbus_connection_get_unique_name(connection);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return sender;
}

struct Shortcut {
  std::string accelerator;
  std::string trigger;
};

}  // namespace

struct PortalShortcuts::Core {
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* connection = nullptr;  // a reference of our own, once connected
  PortalRoad road = PortalRoad::Portal;
  std::string description;
  std::string app_id;
  std::string token;  // the session's, the same at every start
  std::function<void(bool)> offered;
  bool told_offered = false;
  // The current bind: what a callback's ticket must match to act.
  std::uint64_t generation = 0;
  std::function<void(const PortalAnswer&)> done;
  std::string session;               // the open session's handle, empty when none is open
  std::optional<Shortcut> asked;     // the bind on its way
  std::optional<Shortcut> in_force;  // bound, or to bind again when the portal is back
  int rebinds = 0;
  bool portal_present = false;
  // A session is being made, or one let go of: the next waits, since each has the same name.
  bool creating = false;
  bool closing = false;
  unsigned int counter = 0;
  unsigned int activation = 0;
  unsigned int closed = 0;
  unsigned int watch = 0;
  // Subscriptions to the Response of requests not answered yet, superseded ones included.
  std::vector<unsigned int> responses;
  std::function<void(const std::string&, ShortcutState)> handler;

  const char* service() const {
    return road == PortalRoad::Portal ? PORTAL_NAME : KDE_BACKEND_NAME;
  }

  ~Core() {
    g_cancellable_cancel(cancellable);
    if (connection) {
      for (unsigned int id : responses) g_dbus_connection_signal_unsubscribe(connection, id);
      if (activation) g_dbus_connection_signal_unsubscribe(connection, activation);
      if (closed) g_dbus_connection_signal_unsubscribe(connection, closed);
      g_object_unref(connection);
    }
    if (watch) g_bus_unwatch_name(watch);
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
  std::string path = {};          // the request's object path
  unsigned int subscription = 0;  // its Response subscription
};

void free_ticket(gpointer data) noexcept { delete static_cast<Ticket*>(data); }

std::string next_token(Core& core) {
  return "mirval" + std::to_string(::getpid()) + "_" + std::to_string(++core.counter);
}

void report_offered(Core& core, bool offered) {
  if (core.told_offered && !offered) return;
  core.told_offered = true;
  if (core.offered) core.offered(offered);
}

void start_bind(const std::shared_ptr<Core>& core);
void let_go(const std::shared_ptr<Core>& core, const std::string& session);

// The bind on its way came to `answer`: a bound shortcut is the one in force; any other answer
// leaves the one that was, which is bound again since its session was let go for this bind.
void settle(const std::shared_ptr<Core>& core, PortalAnswer answer) {
  const std::optional<Shortcut> asked = std::exchange(core->asked, std::nullopt);
  auto done = std::exchange(core->done, nullptr);
  const bool restoring = !done;
  if (answer.binding == PortalBinding::Bound) {
    core->in_force = asked;
  } else {
    if (!core->session.empty()) let_go(core, std::exchange(core->session, std::string()));
    // The shortcut in force failed to come back: it is gone.
    if (restoring) core->in_force.reset();
  }
  if (done) done(answer);
  if (!restoring && answer.binding != PortalBinding::Bound && core->in_force) {
    core->asked = core->in_force;
    ++core->generation;
    start_bind(core);
  }
}

void stop_listening(Core& core, unsigned int subscription) {
  auto it = std::find(core.responses.begin(), core.responses.end(), subscription);
  if (it == core.responses.end()) return;
  core.responses.erase(it);
  g_dbus_connection_signal_unsubscribe(core.connection, subscription);
}

GVariant* shortcut_list(const Core& core) {
  GVariantBuilder shortcut;
  g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&shortcut, "{sv}", "description",
                        g_variant_new_string(core.description.c_str()));
  g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                        g_variant_new_string(core.asked ? core.asked->trigger.c_str() : ""));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", SHORTCUT_ID, &shortcut);
  return g_variant_builder_end(&shortcuts);
}

// Bound when the desktop gave our shortcut a trigger; listed without one, or not listed, it
// holds no keys.
PortalAnswer listed_answer(GVariant* results) {
  PortalAnswer answer{PortalBinding::NoTrigger, "the desktop bound the shortcut to no keys"};
  if (GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
    const std::size_t n = std::min(g_variant_n_children(list), MAX_LISTED_SHORTCUTS);
    for (std::size_t i = 0; i < n; ++i) {
      const char* id = nullptr;
      GVariant* props = nullptr;
      g_variant_get_child(list, i, "(&s@a{sv})", &id, &props);
      if (g_str_equal(id, SHORTCUT_ID) && !string_member(props, "trigger_description").empty())
        answer = {PortalBinding::Bound, ""};
      g_variant_unref(props);
    }
    g_variant_unref(list);
  }
  return answer;
}

PortalAnswer refused(guint32 response) {
  // https://flatpak.github.io/xdg-desktop-portal/docs/doc-org.freedesktop.portal.Request.html
  if (response == 1) return {PortalBinding::Declined, "the person declined the shortcut"};
  return {PortalBinding::Failed,
          "the portal ended the request (response " + std::to_string(response) + ")"};
}

void request(const std::shared_ptr<Core>& core, const char* method, GVariant* leading,
             GVariantBuilder* options, Step step);

void answered(const std::shared_ptr<Core>& core, Step step, guint32 response, GVariant* results) {
  if (response != 0) return settle(core, refused(response));
  if (step == Step::CreateSession) {
    const std::string session = string_member(results, "session_handle");
    if (session.empty() || !g_variant_is_object_path(session.c_str()))
      return settle(core, {PortalBinding::Failed, "the portal gave no session"});
    core->session = session;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    request(core, "BindShortcuts",
            g_variant_new("(o@a(sa{sv})s)", core->session.c_str(), shortcut_list(*core), ""),
            &options, Step::BindShortcuts);
    return;
  }
  settle(core, listed_answer(results));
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
  if (step == Step::CreateSession) core->creating = false;
  if (current) {
    answered(core, step, response, results);
  } else if (step == Step::CreateSession) {
    // A session made for a bind that a later one superseded holds nothing we want; the later
    // one is made once it is let go of.
    const std::string session = string_member(results, "session_handle");
    if (response == 0 && g_variant_is_object_path(session.c_str()))
      let_go(core, session);
    else if (core->asked)
      start_bind(core);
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
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  auto core = ticket->core.lock();
  if (!core || !reply) {
    if (core) {
      stop_listening(*core, ticket->subscription);
      if (ticket->step == Step::CreateSession) core->creating = false;
      if (core->generation == ticket->generation)
        settle(core, {PortalBinding::Failed, error ? error->message : "no answer"});
      else if (core->asked)
        start_bind(core);
    }
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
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
  const std::string path =
      std::string(PORTAL_PATH) + "/request/" + sender_element(core->connection) + "/" + token;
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

// Plasma's backend answers the session's creation in its reply, with the shortcuts it
// registered from the option and the keys each has: those a person set before, or the
// preferred ones when no other program holds them.
void on_backend_session(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  auto core = ticket->core.lock();
  if (core) core->creating = false;
  const bool current = core && core->generation == ticket->generation;
  if (core && !current) {
    if (reply)
      let_go(core, ticket->path);
    else if (core->asked)
      start_bind(core);
  } else if (current && !reply) {
    settle(core, {PortalBinding::Failed, error ? error->message : "no answer"});
  } else if (current) {
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(reply, "(u@a{sv})", &response, &results);
    if (response != 0) {
      settle(core, refused(response));
    } else {
      core->session = ticket->path;
      settle(core, listed_answer(results));
    }
    g_variant_unref(results);
  }
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
}

void create_session(const std::shared_ptr<Core>& core) {
  core->creating = true;
  if (core->road == PortalRoad::Portal) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(core->token.c_str()));
    request(core, "CreateSession", nullptr, &options, Step::CreateSession);
    return;
  }
  const std::string sender = sender_element(core->connection);
  const std::string handle =
      std::string(PORTAL_PATH) + "/request/" + sender + "/" + next_token(*core);
  const std::string session = std::string(PORTAL_PATH) + "/session/" + sender + "/" + core->token;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list(*core));
  g_dbus_connection_call(
      core->connection, KDE_BACKEND_NAME, PORTAL_PATH, BACKEND_SHORTCUTS_INTERFACE, "CreateSession",
      g_variant_new("(oosa{sv})", handle.c_str(), session.c_str(), core->app_id.c_str(), &options),
      G_VARIANT_TYPE("(ua{sv})"), G_DBUS_CALL_FLAGS_NONE, -1, core->cancellable, on_backend_session,
      new Ticket{core, core->generation, Step::CreateSession, session});
}

void on_session_let_go(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) g_variant_unref(reply);
  auto core = ticket->core.lock();
  if (!core) return;
  core->closing = false;
  if (core->asked) start_bind(core);
}

// Closing the session lets go of its shortcuts. Not cancelled with the rest: a close asked for
// as the program ends still goes out.
void let_go(const std::shared_ptr<Core>& core, const std::string& session) {
  core->closing = true;
  g_dbus_connection_call(
      core->connection, core->service(), session.c_str(),
      core->road == PortalRoad::Portal ? SESSION_INTERFACE : BACKEND_SESSION_INTERFACE, "Close",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_session_let_go, new Ticket{core});
}

// The session keeps one name, so the one open is closed, and its close answered, before the
// next is made under the same name; a bind asked for meanwhile waits for that.
void start_bind(const std::shared_ptr<Core>& core) {
  if (!core->connection) return settle(core, {PortalBinding::Failed, "no session bus"});
  if (core->creating || core->closing) return;
  if (core->session.empty()) return create_session(core);
  let_go(core, std::exchange(core->session, std::string()));
}

// Binds the shortcut in force again, quietly: the portal let go of it, not the person.
void bind_again(const std::shared_ptr<Core>& core) {
  if (!core->in_force || core->asked || !core->session.empty() || core->rebinds >= MAX_REBINDS)
    return;
  ++core->rebinds;
  core->asked = core->in_force;
  ++core->generation;
  start_bind(core);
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
  // A shortcut that works again counts its rebinds afresh.
  core->rebinds = 0;
  auto handler = core->handler;
  if (handler)
    handler(core->in_force ? core->in_force->accelerator : std::string(),
            pressed ? ShortcutState::Pressed : ShortcutState::Released);
}

void on_closed(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
               GVariant*, gpointer data) noexcept {
  auto core = static_cast<Ticket*>(data)->core.lock();
  if (!core || core->session.empty() || core->session != path) return;
  core->session.clear();
  if (!core->asked) bind_again(core);
}

void on_version(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) g_variant_unref(reply);
  if (auto core = ticket->core.lock()) report_offered(*core, reply != nullptr);
}

void ask_offered(const std::shared_ptr<Core>& core) {
  // The portal starts on demand; an answer tells that it offers the interface. Plasma's backend
  // has no version to read: its answer to a ping is enough.
  if (core->road == PortalRoad::Portal)
    g_dbus_connection_call(
        core->connection, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", SHORTCUTS_INTERFACE, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, core->cancellable, on_version, new Ticket{core});
  else
    g_dbus_connection_call(core->connection, KDE_BACKEND_NAME, PORTAL_PATH,
                           "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, core->cancellable, on_version,
                           new Ticket{core});
}

void on_portal_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) noexcept {
  auto core = static_cast<Ticket*>(data)->core.lock();
  if (!core || core->portal_present) return;
  core->portal_present = true;
  // A portal that came later than the program, or came back.
  if (!core->told_offered) return;
  ask_offered(core);
  core->rebinds = 0;
  bind_again(core);
}

void on_portal_vanished(GDBusConnection*, const gchar*, gpointer data) noexcept {
  auto core = static_cast<Ticket*>(data)->core.lock();
  if (!core) return;
  core->portal_present = false;
  // Its sessions went with it, and its answers; the shortcut in force is bound again when it is
  // back, not now, which would start it again.
  core->session.clear();
  core->creating = false;
  core->closing = false;
  if (core->asked) {
    ++core->generation;
    const auto keep = std::exchange(core->in_force, std::nullopt);
    settle(core, {PortalBinding::Failed, "the portal went away before it answered"});
    core->in_force = keep;
  }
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
  const bool portal = core->road == PortalRoad::Portal;
  core->activation = g_dbus_connection_signal_subscribe(
      connection, core->service(), portal ? SHORTCUTS_INTERFACE : BACKEND_SHORTCUTS_INTERFACE,
      nullptr, PORTAL_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_activation, new Ticket{core},
      free_ticket);
  core->closed = g_dbus_connection_signal_subscribe(
      connection, core->service(), portal ? SESSION_INTERFACE : BACKEND_SESSION_INTERFACE, "Closed",
      nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_closed, new Ticket{core}, free_ticket);
  core->watch = g_bus_watch_name_on_connection_with_closures(
      connection, core->service(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      g_cclosure_new(G_CALLBACK(on_portal_appeared), new Ticket{core},
                     reinterpret_cast<GClosureNotify>(
                         +[](gpointer d, GClosure*) noexcept { free_ticket(d); })),
      g_cclosure_new(G_CALLBACK(on_portal_vanished), new Ticket{core},
                     reinterpret_cast<GClosureNotify>(
                         +[](gpointer d, GClosure*) noexcept { free_ticket(d); })));
  ask_offered(core);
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

std::string portal_session_token(const std::string& app_id) {
  std::string token = app_id.empty() ? "mirval" : app_id;
  for (char& c : token)
    if (!g_ascii_isalnum(c) && c != '_') c = '_';
  return token;
}

std::unique_ptr<PortalShortcuts> PortalShortcuts::create(
    PortalRoad road, std::string description, std::string app_id,
    std::function<void(bool offered)> offered) {
  auto core = std::make_shared<Core>();
  core->road = road;
  core->description = std::move(description);
  core->token = portal_session_token(app_id);
  core->app_id = std::move(app_id);
  core->offered = std::move(offered);
  g_bus_get(G_BUS_TYPE_SESSION, core->cancellable, on_bus, new Ticket{core});
  return std::unique_ptr<PortalShortcuts>(new PortalShortcuts(std::move(core)));
}

PortalShortcuts::~PortalShortcuts() { unbind(); }

void PortalShortcuts::bind(const Accelerator& accelerator, const std::string& accelerator_text,
                           std::function<void(const PortalAnswer&)> done) {
  // Whatever is still on its way belongs to an earlier bind from now on.
  ++m_core->generation;
  m_core->done = std::move(done);
  m_core->rebinds = 0;
  m_core->asked = Shortcut{accelerator_text, portal_trigger(accelerator)};
  start_bind(m_core);
}

void PortalShortcuts::unbind() {
  ++m_core->generation;
  m_core->done = nullptr;
  m_core->asked.reset();
  m_core->in_force.reset();
  if (!m_core->session.empty() && m_core->connection)
    let_go(m_core, std::exchange(m_core->session, std::string()));
}

void PortalShortcuts::on_shortcut(
    std::function<void(const std::string& accelerator, ShortcutState)> handler) {
  m_core->handler = std::move(handler);
}

}  // namespace mirval::platform::gtk
