/*
 * Serves the program's menu on the session bus under the com.canonical.dbusmenu interface, so that
 * a tray host can draw it and report clicks. The menu is flattened into one vector of nodes: node
 * 0 is the root, each node's index is its dbusmenu id, children are lists of indices, and a map
 * from entry id to index serves check-mark updates. set_menu rebuilds the vector and announces a
 * new revision with LayoutUpdated. The host then reads the tree through GetLayout,
 * GetGroupProperties and GetProperty, which properties and layout build on the fly from the nodes.
 * Clicks arrive through Event or EventGroup; each is answered before it acts, then it toggles a
 * check item and reaches the on_click handler.
 */
#include "platform/gtk/gtk_dbus_menu.h"

#include <utility>

namespace mirval::platform::gtk {
namespace {

// The interface name that emitted signals carry; it has to match the name in INTERFACE_XML.
constexpr const char* INTERFACE = "com.canonical.dbusmenu";

// Parsed at construction, and its first interface is the one registered, so GDBus checks each
// incoming call against these argument signatures before on_call sees it.
constexpr const char* INTERFACE_XML =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='u' direction='out'/>"
    "<arg type='(ia{sv}av)' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg type='ai' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a(ia{sv})' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='Event'><arg type='i' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='in'/><arg type='u' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' direction='in'/>"
    "<arg type='ai' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' direction='in'/><arg type='b' direction='out'/>"
    "</method>"
    "<method name='AboutToShowGroup'><arg type='ai' direction='in'/>"
    "<arg type='ai' direction='out'/><arg type='ai' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})'/><arg type='a(ias)'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u'/><arg type='i'/></signal>"
    "<signal name='ItemActivationRequested'><arg type='i'/><arg type='u'/></signal>"
    "</interface></node>";

// dbusmenu labels read "_" as the mark of a mnemonic; the program's labels are literal text.
std::string literal_label(const std::string& label) {
  std::string out;
  // Each underscore is doubled, so "Save_as" is sent as "Save__as" and the host shows a single
  // literal underscore with no mnemonic.
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// What a host may ask for in one call. A host asks for the items it shows and a few property
// names; the program's menus have a few dozen entries. A longer list is refused unread, so a
// peer cannot keep this thread busy or make a reply the bus will not carry.
constexpr gsize MAX_IDS = 1024;
constexpr gsize MAX_NAMES = 64;
constexpr gsize MAX_EVENTS = 64;

// An empty list of names means every property is wanted. Otherwise the scan is linear, at most
// MAX_NAMES long. With names ["enabled"], "label" gives false.
bool wanted(GVariant* names, const char* name) {
  const gsize count = g_variant_n_children(names);
  if (count == 0) return true;
  for (gsize i = 0; i < count; ++i) {
    const char* n = nullptr;
    g_variant_get_child(names, i, "&s", &n);
    if (g_str_equal(n, name)) return true;
  }
  return false;
}

// Answers with the LimitsExceeded D-Bus error, used whenever a request exceeds the caps above.
void refuse(GDBusMethodInvocation* invocation, const char* why) {
  g_dbus_method_invocation_return_dbus_error(invocation,
                                             "org.freedesktop.DBus.Error.LimitsExceeded", why);
}

}  // namespace

DbusMenu::DbusMenu(GDBusConnection* connection, std::string path,
                   std::function<void(const std::string& item_id)> on_click)
    : m_connection(connection), m_path(std::move(path)), m_on_click(std::move(on_click)) {
  // Node 0 is the root: a submenu with no entry of its own. It exists before any set_menu, so
  // GetLayout(0) always has a node to answer with.
  m_nodes.emplace_back();
  m_nodes[0].kind = MenuEntryKind::Submenu;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
  // Without parsed interface info nothing is registered, and the object answers no calls.
  if (!info) return;
  // There is no set_property slot: every property is read-only.
  static const GDBusInterfaceVTable vtable = {
      &DbusMenu::on_call, &DbusMenu::on_get_property, nullptr, {}};
  // `this` is the user data of every call, so the object has to stay at its address until the
  // destructor unregisters it.
  m_registration = g_dbus_connection_register_object(
      m_connection, m_path.c_str(), info->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

DbusMenu::~DbusMenu() {
  if (m_registration) g_dbus_connection_unregister_object(m_connection, m_registration);
}

void DbusMenu::set_menu(const Menu& menu) {
  // Only the root is kept, and its children and the id map are emptied. Ids handed out for the old
  // menu no longer mean the same nodes.
  m_nodes.resize(1);
  m_nodes[0].children.clear();
  m_by_id.clear();
  add(menu.entries, 0);
  // The revision rises with each rebuild. LayoutUpdated with parent 0 tells the host to fetch the
  // whole tree again.
  ++m_revision;
  g_dbus_connection_emit_signal(m_connection, nullptr, m_path.c_str(), INTERFACE, "LayoutUpdated",
                                g_variant_new("(ui)", m_revision, 0), nullptr);
}

// Builds the tree depth-first, numbering nodes in visiting order. Entries [A, Sub{B}, C] under the
// root get A=1, Sub=2, B=3, C=4. Entries with an empty id stay out of the map. For a repeated id,
// the later entry wins.
void DbusMenu::add(const std::vector<MenuEntry>& entries, int parent) {
  for (const auto& entry : entries) {
    const int index = static_cast<int>(m_nodes.size());
    Node node;
    node.kind = entry.kind;
    node.id = entry.id;
    node.label = entry.label;
    node.enabled = entry.enabled;
    node.checked = entry.checked;
    m_nodes.push_back(std::move(node));
    m_nodes[parent].children.push_back(index);
    if (!entry.id.empty()) m_by_id[entry.id] = index;
    if (entry.kind == MenuEntryKind::Submenu) add(entry.children, index);
  }
}

// Unknown ids, entries that are not check items and unchanged states are ignored, so the signal
// goes out only on a real change.
void DbusMenu::set_checked(const std::string& item_id, bool checked) {
  auto it = m_by_id.find(item_id);
  if (it == m_by_id.end() || m_nodes[it->second].kind != MenuEntryKind::Check) return;
  if (m_nodes[it->second].checked == checked) return;
  m_nodes[it->second].checked = checked;
  emit_toggle(it->second);
}

// Sends only toggle-state, for the one node. The nullptr stands for an empty list of removed
// properties.
void DbusMenu::emit_toggle(int node) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "toggle-state",
                        g_variant_new_int32(m_nodes[node].checked ? 1 : 0));
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_add(&updated, "(ia{sv})", node, &props);
  g_dbus_connection_emit_signal(m_connection, nullptr, m_path.c_str(), INTERFACE,
                                "ItemsPropertiesUpdated",
                                g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
}

// Returns a floating dictionary. The root carries only children-display. A separator carries only
// its type. Other entries carry label and enabled, with toggle properties for check items and
// children-display for submenus.
GVariant* DbusMenu::properties(int index) const {
  const Node& node = m_nodes[index];
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (index == 0) {
    g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&b);
  }
  if (node.kind == MenuEntryKind::Separator) {
    g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&b);
  }
  g_variant_builder_add(&b, "{sv}", "label",
                        g_variant_new_string(literal_label(node.label).c_str()));
  g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(node.enabled));
  if (node.kind == MenuEntryKind::Check) {
    g_variant_builder_add(&b, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
    g_variant_builder_add(&b, "{sv}", "toggle-state", g_variant_new_int32(node.checked ? 1 : 0));
  }
  if (node.kind == MenuEntryKind::Submenu)
    g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&b);
}

// One node as (ia{sv}av); `depth` -1 takes every level, 0 none below this node.
GVariant* DbusMenu::layout(int index, int depth) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A depth of -1 stays -1 at every level. layout(0, 1) lists the root's children, each with depth
  // 0 and so an empty child list.
  if (depth != 0) {
    for (int child : m_nodes[index].children)
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1));
  }
  return g_variant_new("(i@a{sv}av)", index, properties(index), &children);
}

void DbusMenu::clicked(int index) {
  Node& node = m_nodes[index];
  // Separators, submenus and disabled entries swallow the click, and the handler never hears of
  // it.
  if (node.kind == MenuEntryKind::Separator || node.kind == MenuEntryKind::Submenu) return;
  if (!node.enabled) return;
  // A check item flips its own mark before the click is reported, as a GTK menu does.
  if (node.kind == MenuEntryKind::Check) {
    node.checked = !node.checked;
    emit_toggle(index);
  }
  // The handler may replace the menu, and `node` with it.
  const std::string id = node.id;
  if (m_on_click) m_on_click(id);
}

// Ids are vector indices, so negatives and anything at or past the size are refused. The root, 0,
// passes.
bool DbusMenu::has_node(int id) const { return id >= 0 && id < static_cast<int>(m_nodes.size()); }

void DbusMenu::call_get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 parent = 0, depth = -1;
  GVariant* names = nullptr;
  // The property names are read and dropped: GetLayout always sends every property.
  g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
  g_variant_unref(names);
  if (!has_node(parent)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "no such menu item");
    return;
  }
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(u@(ia{sv}av))", m_revision, layout(parent, depth)));
}

void DbusMenu::call_get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids = nullptr;
  GVariant* names = nullptr;
  g_variant_get(parameters, "(@ai@as)", &ids, &names);
  // The limits are checked on the counts alone, before any element is read.
  const bool too_many =
      g_variant_n_children(ids) > MAX_IDS || g_variant_n_children(names) > MAX_NAMES;
  if (too_many) {
    g_variant_unref(ids);
    g_variant_unref(names);
    refuse(invocation, "too many ids or property names");
    return;
  }
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
  gsize n = 0;
  // Ids that name no node are skipped without an error entry.
  const gint32* list =
      static_cast<const gint32*>(g_variant_get_fixed_array(ids, &n, sizeof(gint32)));
  for (gsize i = 0; i < n; ++i) {
    if (!has_node(list[i])) continue;
    GVariant* all = properties(list[i]);
    GVariantBuilder some;
    g_variant_builder_init(&some, G_VARIANT_TYPE("a{sv}"));
    GVariantIter iter;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_iter_init(&iter, all);
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      if (wanted(names, key)) g_variant_builder_add(&some, "{sv}", key, value);
      g_variant_unref(value);
    }
    // Sinking and then releasing frees the floating dictionary from properties.
    g_variant_unref(g_variant_ref_sink(all));
    g_variant_builder_add(&out, "(ia{sv})", list[i], &some);
  }
  g_variant_unref(ids);
  g_variant_unref(names);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
}

void DbusMenu::call_get_property(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const char* key = nullptr;
  g_variant_get(parameters, "(i&s)", &id, &key);
  // Sinking lets the dictionary be released right after the lookup. The lookup returns its own
  // reference to the value, which is released after the reply.
  GVariant* all = has_node(id) ? g_variant_ref_sink(properties(id)) : nullptr;
  GVariant* value = all ? g_variant_lookup_value(all, key, nullptr) : nullptr;
  if (all) g_variant_unref(all);
  if (!value) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "no such property");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  g_variant_unref(value);
}

void DbusMenu::call_event(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const char* event = nullptr;
  // The event's data and timestamp are ignored. Only "clicked" acts; any other event is answered
  // and has no effect.
  g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
  const bool click = has_node(id) && g_str_equal(event, "clicked");
  // Answered first: the click may open a window or a dialog, and the host waits for no one.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (click) clicked(id);
}

void DbusMenu::call_event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* events = nullptr;
  g_variant_get(parameters, "(a(isvu))", &events);
  // The event count is checked before any event is read, so an oversized group is refused whole.
  if (g_variant_iter_n_children(events) > MAX_EVENTS) {
    g_variant_iter_free(events);
    refuse(invocation, "too many events");
    return;
  }
  std::vector<int> clicks;
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  gint32 id = 0;
  const char* event = nullptr;
  // Unknown ids go back in the error list. Known ids with events other than "clicked" are dropped
  // silently.
  while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
    if (!has_node(id))
      g_variant_builder_add(&errors, "i", id);
    else if (g_str_equal(event, "clicked"))
      clicks.push_back(id);
  }
  g_variant_iter_free(events);
  // The reply goes out before any click runs, for the same reason as in call_event.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  for (int click : clicks) {
    // The size is checked again because an earlier click's handler may have replaced the menu and
    // shortened the node list.
    if (click < static_cast<int>(m_nodes.size())) clicked(click);
  }
}

// Dispatches on the method name. AboutToShow answers false, meaning the layout needs no refresh,
// and AboutToShowGroup answers with two empty id lists. Unknown names get UnknownMethod.
void DbusMenu::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) noexcept {
  auto* self = static_cast<DbusMenu*>(data);
  const std::string name = method;
  if (name == "GetLayout") {
    self->call_get_layout(parameters, invocation);
  } else if (name == "GetGroupProperties") {
    self->call_get_group_properties(parameters, invocation);
  } else if (name == "GetProperty") {
    self->call_get_property(parameters, invocation);
  } else if (name == "Event") {
    self->call_event(parameters, invocation);
  } else if (name == "EventGroup") {
    self->call_event_group(parameters, invocation);
  } else if (name == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  }
}

// Every property is constant. Version 3 is the dbusmenu protocol version this object claims.
// Unknown names return null.
GVariant* DbusMenu::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError**, gpointer) noexcept {
  const std::string property = name;
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

}  // namespace mirval::platform::gtk
