#include "platform/gtk/gtk_portal_shortcuts.h"

#include <unistd.h>

#include <utility>

#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SHORTCUTS_INTERFACE = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* SHORTCUT_ID = "show-and-talk";
// The portal may ask the person before it answers; past this the shortcut counts as refused.
constexpr guint ANSWER_LIMIT_SECONDS = 60;

struct Answer {
  bool done = false;
  guint32 response = 2;
  GVariant* results = nullptr;
};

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

std::unique_ptr<PortalShortcuts> PortalShortcuts::create(std::string description) {
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!connection) return nullptr;
  // The portal starts on demand; an answer to the version tells that it offers the interface.
  GVariant* version = g_dbus_connection_call_sync(
      connection, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", SHORTCUTS_INTERFACE, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!version) {
    g_object_unref(connection);
    return nullptr;
  }
  g_variant_unref(version);
  return std::unique_ptr<PortalShortcuts>(new PortalShortcuts(connection, std::move(description)));
}

PortalShortcuts::PortalShortcuts(GDBusConnection* connection, std::string description)
    : m_connection(connection), m_description(std::move(description)) {
  m_subscription = g_dbus_connection_signal_subscribe(
      m_connection, PORTAL_NAME, SHORTCUTS_INTERFACE, nullptr, PORTAL_PATH, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
         GVariant* parameters, gpointer data) noexcept {
        auto* self = static_cast<PortalShortcuts*>(data);
        const bool pressed = g_str_equal(member, "Activated");
        if (!pressed && !g_str_equal(member, "Deactivated")) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const char* session = nullptr;
        const char* id = nullptr;
        g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
        if (self->m_session.empty() || self->m_session != session || !g_str_equal(id, SHORTCUT_ID))
          return;
        if (self->m_handler)
          self->m_handler(self->m_accelerator,
                          pressed ? ShortcutState::Pressed : ShortcutState::Released);
      },
      this, nullptr);
}

PortalShortcuts::~PortalShortcuts() {
  unbind();
  g_dbus_connection_signal_unsubscribe(m_connection, m_subscription);
  g_object_unref(m_connection);
}

std::string PortalShortcuts::next_token() {
  return "mirval" + std::to_string(::getpid()) + "_" + std::to_string(++m_counter);
}

GVariant* PortalShortcuts::request(const char* method, GVariant* parameters_without_options,
                                   GVariantBuilder* options) {
  const std::string token = next_token();
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // The request's path is known before the call, so its answer cannot come before we listen.
  std::string sender = g_dbus_connection_get_unique_name(m_connection);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  const std::string path = std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;

  // The answer is awaited on a context of its own, so nothing else of the UI thread runs before
  // the caller has its result.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Answer answer;
  const guint subscription = g_dbus_connection_signal_subscribe(
      m_connection, PORTAL_NAME, "org.freedesktop.portal.Request", "Response", path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) noexcept {
        auto* a = static_cast<Answer*>(data);
        if (a->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        g_variant_get(parameters, "(u@a{sv})", &a->response, &a->results);
        a->done = true;
      },
      &answer, nullptr);
  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE_TUPLE);
  if (parameters_without_options) {
    GVariantIter iter;
    g_variant_iter_init(&iter, g_variant_ref_sink(parameters_without_options));
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
      g_variant_builder_add_value(&parameters, child);
      g_variant_unref(child);
    }
    g_variant_unref(parameters_without_options);
  }
  g_variant_builder_add_value(&parameters, g_variant_builder_end(options));
  GVariant* handle =
      g_dbus_connection_call_sync(m_connection, PORTAL_NAME, PORTAL_PATH, SHORTCUTS_INTERFACE,
                                  method, g_variant_builder_end(&parameters), G_VARIANT_TYPE("(o)"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (handle) {
    bool timed_out = false;
    GSource* limit = g_timeout_source_new_seconds(ANSWER_LIMIT_SECONDS);
    g_source_set_callback(
        limit,
        [](gpointer flag) noexcept -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(limit, context);
    while (!answer.done && !timed_out) g_main_context_iteration(context, TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
    g_variant_unref(handle);
  }
  g_dbus_connection_signal_unsubscribe(m_connection, subscription);
  g_main_context_pop_thread_default(context);
  // Whatever the unsubscribed handler still had queued there goes with the context.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);

  if (!answer.done || answer.response != 0) {
    if (answer.results) g_variant_unref(answer.results);
    return nullptr;
  }
  return answer.results;
}

PortalBinding PortalShortcuts::bind(const Accelerator& accelerator,
                                    const std::string& accelerator_text) {
  unbind();
  GVariantBuilder session_options;
  g_variant_builder_init(&session_options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&session_options, "{sv}", "session_handle_token",
                        g_variant_new_string(next_token().c_str()));
  GVariant* created = request("CreateSession", nullptr, &session_options);
  if (!created) return PortalBinding::Refused;
  m_session = string_member(created, "session_handle");
  g_variant_unref(created);
  if (m_session.empty() || !g_variant_is_object_path(m_session.c_str())) {
    m_session.clear();
    return PortalBinding::Refused;
  }
  m_accelerator = accelerator_text;

  GVariantBuilder shortcut;
  g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&shortcut, "{sv}", "description",
                        g_variant_new_string(m_description.c_str()));
  g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                        g_variant_new_string(portal_trigger(accelerator).c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", SHORTCUT_ID, &shortcut);
  GVariantBuilder bind_options;
  g_variant_builder_init(&bind_options, G_VARIANT_TYPE_VARDICT);
  GVariant* bound =
      request("BindShortcuts", g_variant_new("(oa(sa{sv})s)", m_session.c_str(), &shortcuts, ""),
              &bind_options);
  if (!bound) return PortalBinding::Refused;

  // Bound when the desktop gave our shortcut a trigger; listed without one, or not listed, it
  // holds no keys.
  PortalBinding result = PortalBinding::NoTrigger;
  GVariant* list = g_variant_lookup_value(bound, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  if (list) {
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const char* id = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
      if (g_str_equal(id, SHORTCUT_ID) && !string_member(props, "trigger_description").empty())
        result = PortalBinding::Bound;
      g_variant_unref(props);
    }
    g_variant_unref(list);
  }
  g_variant_unref(bound);
  return result;
}

void PortalShortcuts::unbind() {
  if (m_session.empty()) return;
  // Closing the session lets go of its shortcuts; nothing waits for the answer.
  g_dbus_connection_call(m_connection, PORTAL_NAME, m_session.c_str(),
                         "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  m_session.clear();
  m_accelerator.clear();
}

}  // namespace mirval::platform::gtk
