#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/menus.h"

namespace mirval::platform {

enum class TrayIconEvent { LeftClick, DoubleClick };

struct TraySpec {
  std::string id;
  std::string icon_png;  // PNG bytes
  std::string tooltip;
  Menu menu;  // opens on a right click only
};

class Tray {
 public:
  virtual ~Tray() = default;

  // UI thread. Works without a tray host (the icon simply does not show).
  virtual Result<void> create(const TraySpec& spec) = 0;
  virtual Result<void> set_menu(const Menu& menu) = 0;
  virtual Result<void> set_tooltip(std::string_view tooltip) = 0;
  // Sets the mark of a check item of the current menu.
  virtual void set_checked(std::string_view item_id, bool checked) = 0;

  // A check item flips its own mark before its click is reported.
  virtual void on_menu_click(std::function<void(const std::string& item_id)> handler) = 0;
  virtual void on_icon_event(std::function<void(TrayIconEvent)> handler) = 0;

  // Whether the desktop shows the icon now: a host shows the item, or a system tray has
  // embedded the icon. Only then can a hidden window be found again from the tray.
  virtual bool shown() = 0;
  // Told on the UI thread each time that changes. Once, at start-up.
  virtual void on_shown_changed(std::function<void(bool shown)> handler) = 0;
};

}  // namespace mirval::platform
