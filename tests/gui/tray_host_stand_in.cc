/*
 * Stands in for a desktop's tray hosts in a test. WatcherStandIn serves the StatusNotifierWatcher
 * interface on a bus through a BusPeer, records each item that registers and reports whether a
 * host is present. parse_layout turns a menu layout variant into a MenuNode tree, which describe
 * flattens into text lines and find_node searches by label. XEmbedTrayStandIn takes the X system
 * tray selection, collects the dock requests icons send to it and reads whether a docked icon asks
 * to be shown.
 */
#include "gui/tray_host_stand_in.h"

#include <X11/Xatom.h>

#include <chrono>
#include <thread>

namespace mirval::testing {
namespace {

// The method handler below acts only on RegisterStatusNotifierItem.
constexpr const char* WATCHER_XML =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "<signal name='StatusNotifierHostUnregistered'/>"
    "</interface></node>";

// The opcode in data.l[1] of a _NET_SYSTEM_TRAY_OPCODE message that asks the tray to dock the
// window in data.l[2].
constexpr long SYSTEM_TRAY_REQUEST_DOCK = 0;

}  // namespace

// m_running is true only when both serving the object and owning the name succeeded; the object is
// served first, so a client that sees the name finds it already there.
WatcherStandIn::WatcherStandIn(const std::string& bus_address, bool host)
    : m_host(host), m_peer(bus_address) {
  const bool served = m_peer.serve(
      "/StatusNotifierWatcher", WATCHER_XML,
      [this](const std::string&, const std::string& method, GVariant* parameters,
             std::string&) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") {
          const char* service = nullptr;
          // "&s" borrows the string from `parameters`, so it is copied into m_registered before
          // the handler returns.
          g_variant_get(parameters, "(&s)", &service);
          {
            std::lock_guard lock(m_mutex);
            m_registered.emplace_back(service);
          }
          // The signal goes out after the lock is released.
          m_peer.emit("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                      "StatusNotifierItemRegistered", g_variant_new("(s)", service));
        }
        return nullptr;
      },
      [this](const std::string& name) -> GVariant* {
        if (name == "IsStatusNotifierHostRegistered") {
          // Counted so that wait_for_item knows a client has asked whether a host exists.
          ++m_host_reads;
          return g_variant_new_boolean(m_host.load());
        }
        // Any other property name returns nullptr.
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        return nullptr;
      });
  m_running = served && m_peer.own_name("org.kde.StatusNotifierWatcher");
}

std::vector<std::string> WatcherStandIn::registered() {
  std::lock_guard lock(m_mutex);
  return m_registered;
}

// Polls every 10 ms, up to 2000 times (about 20 s), until an item has registered and the host
// property was read at least once; returns the latest name, or "" when time runs out.
std::string WatcherStandIn::wait_for_item() {
  for (int i = 0; i < 2000; ++i) {
    auto names = registered();
    if (!names.empty() && m_host_reads > 0) return names.back();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// The signal lets clients that watch for it react without reading the property again.
void WatcherStandIn::set_host(bool host) {
  m_host = host;
  m_peer.emit("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
              host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr);
}

void WatcherStandIn::leave() { m_peer.release_name("org.kde.StatusNotifierWatcher"); }

// Reads a layout of (id, properties, children); a property that is absent leaves the MenuNode's
// default, and each child variant is parsed recursively, then unreferenced.
MenuNode parse_layout(GVariant* layout) {
  MenuNode node;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &node.id, &props, &children);
  const char* text = nullptr;
  if (g_variant_lookup(props, "label", "&s", &text)) node.label = text;
  if (g_variant_lookup(props, "type", "&s", &text)) node.type = text;
  gint32 state = 0;
  // describe treats a negative toggle_state as no check box.
  if (g_variant_lookup(props, "toggle-state", "i", &state)) node.toggle_state = state;
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) node.enabled = enabled;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  while (g_variant_iter_next(&iter, "v", &child)) {
    node.children.push_back(parse_layout(child));
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return node;
}

namespace {
// One line per child: "-" for a separator, a "[x] " or "[ ] " mark when toggled, and ">" after a
// submenu's label with its children indented two spaces, e.g. "Options>" then "  [x] Dark".
void describe_into(const MenuNode& node, const std::string& prefix, std::vector<std::string>& out) {
  for (const auto& child : node.children) {
    if (child.type == "separator") {
      out.push_back(prefix + "-");
      continue;
    }
    std::string text = child.label;
    if (child.toggle_state >= 0) text = (child.toggle_state ? "[x] " : "[ ] ") + text;
    if (!child.children.empty()) {
      out.push_back(prefix + text + ">");
      describe_into(child, prefix + "  ", out);
    } else {
      out.push_back(prefix + text);
    }
  }
}
}  // namespace

std::vector<std::string> describe(const MenuNode& root) {
  std::vector<std::string> out;
  describe_into(root, "", out);
  return out;
}

// Depth first, a node before its descendants: the first match in that order, or nullptr; the
// pointer lives as long as `root` is unchanged.
const MenuNode* find_node(const MenuNode& root, const std::string& label) {
  for (const auto& child : root.children) {
    if (child.label == label) return &child;
    if (const MenuNode* found = find_node(child, label)) return found;
  }
  return nullptr;
}

// Without a display m_display stays null, and dock_requests then reports 0.
XEmbedTrayStandIn::XEmbedTrayStandIn() {
  m_display = XOpenDisplay(nullptr);
  if (!m_display) return;
  const Window root = DefaultRootWindow(m_display);
  m_window = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
  // One selection per screen, e.g. "_NET_SYSTEM_TRAY_S0" on screen 0.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(m_display));
  const Atom tray = XInternAtom(m_display, selection.c_str(), False);
  m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
  m_info = XInternAtom(m_display, "_XEMBED_INFO", False);
  // Owning this selection is what makes this window the tray.
  XSetSelectionOwner(m_display, tray, m_window, CurrentTime);
  // Icons made before the tray learn of it from this message to the root window.
  XEvent manager{};
  manager.xclient.type = ClientMessage;
  manager.xclient.window = root;
  manager.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
  manager.xclient.format = 32;
  manager.xclient.data.l[0] = CurrentTime;
  manager.xclient.data.l[1] = static_cast<long>(tray);
  manager.xclient.data.l[2] = static_cast<long>(m_window);
  XSendEvent(m_display, root, False, StructureNotifyMask, &manager);
  // Flushes the selection and the message to the server before the constructor returns.
  XSync(m_display, False);
}

XEmbedTrayStandIn::~XEmbedTrayStandIn() {
  if (m_display) XCloseDisplay(m_display);
}

// Drains every pending event; each dock request appends its window, so the count grows over calls
// and a repeated request is counted twice.
int XEmbedTrayStandIn::dock_requests() {
  if (!m_display) return 0;
  while (XPending(m_display)) {
    XEvent event;
    XNextEvent(m_display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == m_opcode &&
        event.xclient.data.l[1] == SYSTEM_TRAY_REQUEST_DOCK)
      m_docked.push_back(static_cast<Window>(event.xclient.data.l[2]));
  }
  return static_cast<int>(m_docked.size());
}

// True when any docked icon's _XEMBED_INFO has bit 0 of its second value set, meaning it asks to
// be mapped.
bool XEmbedTrayStandIn::icon_shown() {
  dock_requests();
  // An icon window may be gone by now; that is no error of the tray's.
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  bool shown = false;
  for (Window icon : m_docked) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, icon, m_info, 0, 2, False, m_info, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 2) {
      const auto* info = reinterpret_cast<const long*>(data);
      shown = shown || (info[1] & 1);
    }
    if (data) XFree(data);
  }
  // Errors from the requests above arrive while the silent handler is still in place.
  XSync(m_display, False);
  XSetErrorHandler(previous);
  return shown;
}

}  // namespace mirval::testing
