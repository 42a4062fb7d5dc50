#include "platform/gtk/gtk_notifier.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <gio/gio.h>

#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

constexpr const char* SERVER_NAME = "org.freedesktop.Notifications";
constexpr const char* SERVER_PATH = "/org/freedesktop/Notifications";
constexpr const char* SERVER_INTERFACE = "org.freedesktop.Notifications";

// Notifications waiting for a server that has not answered yet; past this, show() fails rather
// than hold ever more for a server that may never answer.
constexpr std::size_t MAX_WAITING = 32;
// Clickable notifications kept at once; the oldest goes first (its click then does nothing).
constexpr std::size_t MAX_KEPT = 128;
// A server lists a handful of capabilities; the rest of a longer list is not read.
constexpr gsize MAX_CAPABILITIES = 64;

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The reply of a call, or nullptr with `error` set.
GVariant* finish(GObject* source, GAsyncResult* result, GErrorPtr& error) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  error.reset(raw);
  return reply;
}

// Only the server's own signals: from its name's owner, on its path.
unsigned int subscribe(GDBusConnection* connection, const char* member, GDBusSignalCallback handler,
                       gpointer self) {
  return g_dbus_connection_signal_subscribe(connection, SERVER_NAME, SERVER_INTERFACE, member,
                                            SERVER_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, handler,
                                            self, nullptr);
}

}  // namespace

GtkNotifier::GtkNotifier(GtkIdentity& identity, GtkEventLoop& loop)
    : m_identity(identity), m_loop(loop), m_cancellable(g_cancellable_new()) {
  // Looked for at once, so that by the first notification it is known whether there is a bus.
  connect();
}

GtkNotifier::~GtkNotifier() {
  // Answers still under way find the cancellation and leave this object alone.
  g_cancellable_cancel(m_cancellable);
  g_object_unref(m_cancellable);
  if (m_connection) {
    g_dbus_connection_signal_unsubscribe(m_connection, m_action_signal);
    g_dbus_connection_signal_unsubscribe(m_connection, m_token_signal);
    g_dbus_connection_signal_unsubscribe(m_connection, m_closed_signal);
    g_dbus_connection_signal_unsubscribe(m_connection, m_owner_signal);
    g_object_unref(m_connection);
  }
}

void GtkNotifier::connect() {
  if (m_bus != Bus::NotAsked) return;
  m_bus = Bus::Connecting;
  g_bus_get(
      G_BUS_TYPE_SESSION, m_cancellable,
      [](GObject*, GAsyncResult* result, gpointer self) noexcept {
        GError* raw = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &raw);
        GErrorPtr error(raw);
        if (cancelled(error.get())) return;
        static_cast<GtkNotifier*>(self)->connected(connection);
      },
      this);
}

void GtkNotifier::connected(GDBusConnection* connection) {
  if (!connection) {
    m_bus = Bus::Failed;
    m_waiting.clear();
    return;
  }
  m_bus = Bus::Ready;
  m_connection = connection;
  // Both carry a notification id and a text; the member tells which it is. Servers of the
  // protocol's version 1.2 send ActivationToken right before ActionInvoked.
  GDBusSignalCallback id_and_text = [](GDBusConnection*, const char*, const char*, const char*,
                                       const char* member, GVariant* parameters,
                                       gpointer self) noexcept {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const char* text = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &text);
    auto* notifier = static_cast<GtkNotifier*>(self);
    if (g_strcmp0(member, "ActivationToken") == 0)
      notifier->activation_token(id, text);
    else
      notifier->action_invoked(id, text);
  };
  m_action_signal = subscribe(m_connection, "ActionInvoked", id_and_text, this);
  m_token_signal = subscribe(m_connection, "ActivationToken", id_and_text, this);
  m_closed_signal = subscribe(
      m_connection, "NotificationClosed",
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer self) noexcept {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0;
        g_variant_get(parameters, "(uu)", &id, nullptr);
        static_cast<GtkNotifier*>(self)->closed(id);
      },
      this);
  // What a server answered holds while it keeps its name: a new owner is asked afresh.
  m_owner_signal = g_dbus_connection_signal_subscribe(
      m_connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", SERVER_NAME, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*,
         GVariant* parameters, gpointer self) noexcept {
        const char* new_owner = "";
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
          g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
        static_cast<GtkNotifier*>(self)->server_changed(*new_owner != '\0');
      },
      this, nullptr);
  ask_capabilities();
}

void GtkNotifier::server_changed(bool has_owner) {
  m_reachable = false;
  m_markup_known = false;
  m_absent = false;
  ++m_server_round;
  // The ids were the old server's: the new one numbers its own from 1 again, so a click on its
  // notification 1 or a sign-out's withdrawal must not reach what the old id stood for.
  m_kept.clear();
  // An answer still under way speaks for the old server; what waits is asked for afresh.
  if (has_owner && !m_waiting.empty()) ask_capabilities();
}

// The body is markup only where the server says it reads markup ("body-markup"), so whether
// it does is asked before the first notification goes out. The answer also tells that the
// server is there.
void GtkNotifier::ask_capabilities() {
  if (m_asking == m_server_round || !m_connection) return;
  m_asking = m_server_round;
  struct Question {
    GtkNotifier* notifier;
    unsigned int round;  // the server's name changed hands this often when it was asked
  };
  g_dbus_connection_call(
      m_connection, SERVER_NAME, SERVER_PATH, SERVER_INTERFACE, "GetCapabilities", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<Question> question(static_cast<Question*>(data));
        GErrorPtr error;
        GVariant* reply = finish(source, result, error);
        if (cancelled(error.get())) return;
        GtkNotifier* self = question->notifier;
        if (question->round != self->m_server_round) {
          // Asked of a server that has given up its name since: its answer says nothing of the
          // one there now.
          if (self->m_asking == question->round) self->m_asking.reset();
          if (reply) g_variant_unref(reply);
          return;
        }
        // The bus itself says no server has the name and none can be started for it.
        const bool absent =
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        bool markup = false;
        if (reply) {
          GVariant* list = g_variant_get_child_value(reply, 0);
          const gsize count = std::min(g_variant_n_children(list), MAX_CAPABILITIES);
          for (gsize i = 0; i < count && !markup; ++i) {
            const char* cap = nullptr;
            g_variant_get_child(list, i, "&s", &cap);
            markup = g_strcmp0(cap, "body-markup") == 0;
          }
          g_variant_unref(list);
          g_variant_unref(reply);
        }
        self->capabilities_answered(reply != nullptr, markup, absent);
      },
      new Question{this, m_server_round});
}

void GtkNotifier::capabilities_answered(bool answered, bool markup, bool absent) {
  m_asking.reset();
  m_reachable = answered;
  m_absent = absent;
  // A server that did not answer is asked again next time; what waited for it goes out as
  // plain text, which every server shows.
  if (answered) {
    m_markup_known = true;
    m_markup = markup;
  }
  flush();
}

void GtkNotifier::flush() {
  auto waiting = std::move(m_waiting);
  m_waiting.clear();
  for (auto& notice : waiting) send(std::move(notice));
}

void GtkNotifier::send(Pending notice) {
  std::string body = std::move(notice.body);
  if (m_markup_known && m_markup) {
    GCharPtr escaped(g_markup_escape_text(body.data(), static_cast<gssize>(body.size())));
    body = escaped.get();
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // "default" is the action of a click on the notification itself.
  if (notice.on_click) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const std::string desktop_id = m_identity.desktop_id.get();
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_id.c_str()));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", m_identity.product_name.c_str(), 0u,
                                       notice.icon_path ? notice.icon_path->c_str() : "",
                                       notice.summary.c_str(), body.c_str(), &actions, &hints, -1);
  // The click waits with the call until the server has said which id it gave.
  auto* on_click =
      notice.on_click ? new std::function<void()>(std::move(notice.on_click)) : nullptr;
  struct Sent {
    GtkNotifier* self;
    std::function<void()>* on_click;
    unsigned int clearing;
  };
  g_dbus_connection_call(
      m_connection, SERVER_NAME, SERVER_PATH, SERVER_INTERFACE, "Notify", parameters,
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        std::unique_ptr<std::function<void()>> click(sent->on_click);
        GErrorPtr error;
        GVariant* reply = finish(source, result, error);
        if (cancelled(error.get()) || !reply) return;
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        if (!click) return;
        // A clear_all since it was sent withdraws this one too.
        if (sent->clearing != sent->self->m_clearing)
          sent->self->withdraw(id);
        else
          sent->self->keep(id, std::move(*click));
      },
      new Sent{this, on_click, m_clearing});
}

void GtkNotifier::keep(std::uint32_t id, std::function<void()> on_click) {
  if (m_kept.size() >= MAX_KEPT) m_kept.pop_front();
  m_kept.push_back(Kept{id, std::move(on_click)});
}

void GtkNotifier::withdraw(std::uint32_t id) {
  if (!m_connection) return;
  g_dbus_connection_call(m_connection, SERVER_NAME, SERVER_PATH, SERVER_INTERFACE,
                         "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void GtkNotifier::activation_token(std::uint32_t id, const char* token) {
  auto it = std::find_if(m_kept.begin(), m_kept.end(), [id](const Kept& k) { return k.id == id; });
  if (it != m_kept.end()) it->activation_token = valid_activation_token(token);
}

void GtkNotifier::action_invoked(std::uint32_t id, const char* action) {
  if (g_strcmp0(action, "default") != 0) return;
  auto it = std::find_if(m_kept.begin(), m_kept.end(), [id](const Kept& k) { return k.id == id; });
  if (it == m_kept.end()) return;
  // Copies: the click may show another notification, or clear them all.
  auto on_click = it->on_click;
  auto token = std::exchange(it->activation_token, std::nullopt);
  lend_activation(m_loop, std::move(token), on_click);
}

void GtkNotifier::closed(std::uint32_t id) {
  std::erase_if(m_kept, [id](const Kept& k) { return k.id == id; });
}

Result<void> GtkNotifier::show(std::string_view title, std::string_view body,
                               const std::optional<std::string>& icon_path,
                               std::function<void()> on_click) {
  return m_loop.call([&]() -> Result<void> {
    connect();
    if (m_bus == Bus::Failed) return Error("the notification service is not available");
    if (m_waiting.size() >= MAX_WAITING) return Error("the notification server does not answer");
    Pending notice{std::string(title), std::string(body), icon_path, std::move(on_click)};
    if (m_bus == Bus::Ready && m_markup_known) {
      send(std::move(notice));
      return {};
    }
    m_waiting.push_back(std::move(notice));
    ask_capabilities();
    return {};
  });
}

Result<void> GtkNotifier::clear_all() {
  return m_loop.call([&]() -> Result<void> {
    // Those not shown yet are not shown at all.
    std::erase_if(m_waiting, [](const Pending& p) { return static_cast<bool>(p.on_click); });
    ++m_clearing;
    auto kept = std::move(m_kept);
    m_kept.clear();
    for (const auto& k : kept) withdraw(k.id);
    return {};
  });
}

bool GtkNotifier::server_reachable() {
  return m_loop.call([&] {
    connect();
    // Pages ask every few seconds; a server that answered is not asked again while it stays,
    // nor one that is not there until a server takes the name.
    if (!m_reachable && !m_absent) ask_capabilities();
    return m_reachable;
  });
}

}  // namespace mirval::platform::gtk
