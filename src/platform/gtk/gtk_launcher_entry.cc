#include "platform/gtk/gtk_launcher_entry.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

constexpr const char* ENTRY_PATH = "/com/mirval/desktop/LauncherEntry";
constexpr const char* ENTRY_INTERFACE = "com.canonical.Unity.LauncherEntry";

// Docks listen for Update from any sender; some ask a program that was there before them with
// Query.
constexpr const char* ENTRY_XML =
    "<node><interface name='com.canonical.Unity.LauncherEntry'>"
    "<signal name='Update'><arg type='s'/><arg type='a{sv}'/></signal>"
    "<method name='Query'><arg type='s' direction='out'/><arg type='a{sv}' direction='out'/>"
    "</method>"
    "</interface></node>";

}  // namespace

GtkLauncherEntry::GtkLauncherEntry(const GtkIdentity& identity)
    : m_identity(identity), m_cancellable(g_cancellable_new()) {}

GtkLauncherEntry::~GtkLauncherEntry() {
  g_cancellable_cancel(m_cancellable);
  g_object_unref(m_cancellable);
  if (!m_connection) return;
  if (m_registration) g_dbus_connection_unregister_object(m_connection, m_registration);
  g_object_unref(m_connection);
}

void GtkLauncherEntry::set_count(std::uint64_t count) {
  m_count = count;
  send_update();
}

void GtkLauncherEntry::set_urgent(bool urgent) {
  m_urgent = urgent;
  send_update();
}

void GtkLauncherEntry::send_update() {
  if (!m_connection) return connect();
  // Queued on the connection's own thread, so the emit does not wait on the bus either.
  g_dbus_connection_emit_signal(m_connection, nullptr, ENTRY_PATH, ENTRY_INTERFACE, "Update",
                                state(), nullptr);
}

// The session bus is the process's shared connection (the tray item's and the notices' too), so
// asking for it again opens nothing new once one of them has it.
void GtkLauncherEntry::connect() {
  if (m_connecting) return;
  m_connecting = true;
  g_bus_get(
      G_BUS_TYPE_SESSION, m_cancellable,
      [](GObject*, GAsyncResult* result, gpointer self) noexcept {
        GError* raw = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &raw);
        GErrorPtr error(raw);
        // A cancelled answer comes after the entry is gone.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        // No session bus: the docks that read the entry are not there either.
        if (connection) static_cast<GtkLauncherEntry*>(self)->connected(connection);
      },
      this);
}

void GtkLauncherEntry::connected(GDBusConnection* connection) {
  m_connection = connection;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(ENTRY_XML, nullptr);
  if (info) {
    static const GDBusInterfaceVTable vtable = {&GtkLauncherEntry::on_call, nullptr, nullptr, {}};
    m_registration = g_dbus_connection_register_object(
        m_connection, ENTRY_PATH, info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
  }
  // What changed while the bus was being reached.
  send_update();
}

GVariant* GtkLauncherEntry::state() const {
  const std::string uri = "application://" + m_identity.desktop_id.get() + ".desktop";
  constexpr std::uint64_t LARGEST = std::numeric_limits<gint64>::max();
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count",
                        g_variant_new_int64(static_cast<gint64>(std::min(m_count, LARGEST))));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(m_count > 0));
  g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(m_urgent));
  return g_variant_new("(sa{sv})", uri.c_str(), &properties);
}

void GtkLauncherEntry::on_call(GDBusConnection*, const char*, const char*, const char*,
                               const char* method, GVariant*, GDBusMethodInvocation* invocation,
                               gpointer self) noexcept {
  // Query is the interface's one method; GDBus refuses any other name before it gets here.
  (void)method;
  g_dbus_method_invocation_return_value(invocation, static_cast<GtkLauncherEntry*>(self)->state());
}

}  // namespace mirval::platform::gtk
