#include "scenarios/accessibility_tree.h"

#include <cstdlib>

#include <atspi/atspi.h>

#include "gui/bus_stand_in.h"

namespace mirval::scenarios {
namespace {

// Deeper than any window's tree; a cycle in a broken tree ends here.
constexpr int MAX_DEPTH = 40;

std::string owned_text(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

AccessibleNode read_node(AtspiAccessible* object, int depth) {
  AccessibleNode node;
  node.role = owned_text(atspi_accessible_get_role_name(object, nullptr));
  node.name = owned_text(atspi_accessible_get_name(object, nullptr));
  node.description = owned_text(atspi_accessible_get_description(object, nullptr));
  if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
    node.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
  }
  if (AtspiComponent* component = atspi_accessible_get_component_iface(object)) {
    if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
      node.x = r->x;
      node.y = r->y;
      node.width = r->width;
      node.height = r->height;
      g_free(r);
    }
    g_object_unref(component);
  }
  if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
    const int length = atspi_text_get_character_count(text, nullptr);
    if (length > 0) node.text = owned_text(atspi_text_get_text(text, 0, length, nullptr));
    g_object_unref(text);
  }
  if (depth >= MAX_DEPTH) return node;
  const int count = atspi_accessible_get_child_count(object, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (!child) continue;
    node.children.push_back(read_node(child, depth + 1));
    g_object_unref(child);
  }
  return node;
}

void collect(const AccessibleNode& node, const std::string& role,
             std::vector<const AccessibleNode*>& out) {
  if (node.role == role) out.push_back(&node);
  for (const auto& child : node.children) collect(child, role, out);
}

}  // namespace

AccessibilitySession::AccessibilitySession() {
  // The bus offers the accessibility bus alone: a whole session's services (a keyring asking
  // for a password) would open windows of their own over the program's.
  char pattern[] = "/tmp/mirval-a11y-bus-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (!dir) return;
  m_bus = std::make_unique<testing::PrivateBus>(
      dir, std::vector<std::string>{"org.a11y.Bus.service"});
  if (m_bus->address().empty()) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().c_str(), 1);
  // The GUI suites' runner turns the bridge off for the programs that need no screen reader.
  ::unsetenv("NO_AT_BRIDGE");
  atspi_init();
  m_running = true;
}

AccessibilitySession::~AccessibilitySession() = default;

std::vector<AccessibleNode> accessible_windows(const std::string& app_name) {
  std::vector<AccessibleNode> windows;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return windows;
  // Every look reads the program's tree as it is now, not as an earlier look left it. (With no
  // cache at all, libatspi asks the bus again from inside its own event handling, and hangs.)
  atspi_accessible_clear_cache(desktop);
  const int apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (owned_text(atspi_accessible_get_name(app, nullptr)) == app_name) {
      AccessibleNode tree = read_node(app, 0);
      for (auto& window : tree.children) windows.push_back(std::move(window));
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return windows;
}

std::vector<std::string> accessible_applications() {
  std::vector<std::string> names;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return names;
  atspi_accessible_clear_cache(desktop);
  const int apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    names.push_back(owned_text(atspi_accessible_get_name(app, nullptr)));
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return names;
}

const AccessibleNode* find_role(const AccessibleNode& root, const std::string& role) {
  if (root.role == role) return &root;
  for (const auto& child : root.children) {
    if (const AccessibleNode* found = find_role(child, role)) return found;
  }
  return nullptr;
}

std::vector<const AccessibleNode*> find_all(const AccessibleNode& root, const std::string& role) {
  std::vector<const AccessibleNode*> out;
  collect(root, role, out);
  return out;
}

}  // namespace mirval::scenarios
