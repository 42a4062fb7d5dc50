#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

enum class MenuEntryKind { Item, Check, Separator, Submenu };

// One entry of a native menu. Labels are shown literally: no mnemonics.
struct MenuEntry {
  MenuEntryKind kind = MenuEntryKind::Item;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;  // text such as "Ctrl+N"; empty for none
  std::vector<MenuEntry> children;  // for Submenu

  static MenuEntry item(std::string id, std::string label, bool enabled = true,
                        std::string accelerator = {});
  static MenuEntry check(std::string id, std::string label, bool checked, bool enabled = true);
  static MenuEntry separator();
  static MenuEntry submenu(std::string label, std::vector<MenuEntry> children,
                           bool enabled = true);
};

struct Menu {
  std::vector<MenuEntry> entries;
};

class Menus {
 public:
  virtual ~Menus() = default;

  // UI thread. Checks that the native menu can be made; every menu the program builds passes
  // through here first, so a failure is reported where the menu is built.
  virtual Result<void> create(const Menu& menu) = 0;
  // UI thread. Pops `menu` up in the window at window coordinates.
  virtual Result<void> popup(std::string_view window_label, const Menu& menu, int x, int y) = 0;
  // Once, at start-up: every click on an item of a program menu (app, pop-up) reports its id.
  virtual void on_menu_event(std::function<void(const std::string& item_id)> handler) = 0;
};

}  // namespace mirval::platform
