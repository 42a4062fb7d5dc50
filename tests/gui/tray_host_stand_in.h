#pragma once

// Stand-ins for the two kinds of tray host: a StatusNotifierWatcher on a bus, and an XEmbed system
// tray on the X server.

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "gui/bus_stand_in.h"

namespace mirval::testing {

// Owns org.kde.StatusNotifierWatcher and records the items that register, as a desktop's
// watcher does; it reads the items as a host would. With `host` false no host has registered
// with it (a panel's watcher whose tray is gone, or a watcher some program started alone).
class WatcherStandIn {
 public:
  explicit WatcherStandIn(const std::string& bus_address, bool host = true);
  bool running() const { return m_running; }
  std::vector<std::string> registered();
  // The bus name of the item that registered last, once one has and has asked whether the watcher
  // has a host; empty when none did in 20 s.
  std::string wait_for_item();
  BusPeer& peer() { return m_peer; }
  // Leaves the name, as a panel that quits does.
  void leave();
  // A host registers with the watcher, or the last one leaves; the watcher tells its items.
  void set_host(bool host);

 private:
  bool m_running = false;
  std::atomic<bool> m_host;
  std::atomic<int> m_host_reads{0};
  std::mutex m_mutex;
  std::vector<std::string> m_registered;
  // Last, so that its thread, which runs the handlers, ends before what they use goes.
  BusPeer m_peer;
};

// One node of a dbusmenu layout as a host reads it.
struct MenuNode {
  int id = 0;
  std::string label;
  std::string type;       // "separator" or empty
  int toggle_state = -1;  // -1 when not a check item
  bool enabled = true;
  std::vector<MenuNode> children;
};
MenuNode parse_layout(GVariant* layout);
// "label", "-" for a separator, "[x] label" / "[ ] label" for check items, "label>" then the
// children for a submenu.
std::vector<std::string> describe(const MenuNode& root);
// The first node (depth first) with this label, or nullptr.
const MenuNode* find_node(const MenuNode& root, const std::string& label);

// Owns the system-tray selection of screen 0 and records the icons that ask to dock, as an
// XEmbed tray does (https://specifications.freedesktop.org/systemtray-spec/).
class XEmbedTrayStandIn {
 public:
  XEmbedTrayStandIn();
  ~XEmbedTrayStandIn();
  // Reads the requests that came in; call while the test pumps its own loop.
  int dock_requests();
  // Whether a docked icon shows now: its window asks to be mapped (XEMBED_MAPPED of
  // _XEMBED_INFO, https://specifications.freedesktop.org/xembed-spec/).
  bool icon_shown();

 private:
  Display* m_display = nullptr;
  Window m_window = 0;
  Atom m_opcode = 0;
  Atom m_info = 0;
  std::vector<Window> m_docked;
};

}  // namespace mirval::testing
