#include "native/tray_menu.h"

#include "lib/app.h"
#include "lib/app_state.h"
#include "lib/tray_texts.h"
#include "native/jump_list.h"
#include "platform/platform.h"

namespace mirval::native {

using platform::MenuEntry;

std::string shortcut_label(std::string_view accelerator) {
  std::string out;
  for (char c : accelerator) {
    if (c == '+')
      out += " + ";
    else
      out += c;
  }
  return out;
}

Result<platform::Menu> build_tray_menu(App& app) {
  const TrayTexts& texts = tray_texts(app);
  auto app_state = app.state<AppState>();
  const std::string current = app_state->settings.with_lock([](Settings& s) { return s.shortcut; });

  std::vector<MenuEntry> shortcut_items;
  std::vector<std::string> shortcut_ids;
  for (std::size_t i = 0; i < SHORTCUT_CHOICES.size(); ++i) {
    std::string_view choice = SHORTCUT_CHOICES[i];
    std::string id = "sc:" + std::to_string(i);
    std::string label = choice.empty() ? std::string(texts.off) : shortcut_label(choice);
    shortcut_items.push_back(MenuEntry::check(id, std::move(label), current == choice));
    shortcut_ids.push_back(std::move(id));
  }
  app_state->shortcut_items.set(shortcut_ids);

  // A failed query counts as not starting at sign-in.
  auto autostart = app.platform().autostart->is_enabled();
  const bool starts_at_sign_in = autostart && *autostart;

  platform::Menu menu;
  menu.entries = {
      MenuEntry::item("open", std::string(texts.open)),
      MenuEntry::item("new", std::string(texts.new_chat)),
      MenuEntry::item("voice", std::string(texts.talk)),
      MenuEntry::item("notif", std::string(texts.notifications)),
      MenuEntry::item("settings", std::string(texts.settings)),
      MenuEntry::separator(),
      MenuEntry::submenu(std::string(texts.keyboard_shortcut), std::move(shortcut_items)),
      MenuEntry::check("autostart", std::string(texts.start_with_windows), starts_at_sign_in),
      MenuEntry::separator(),
      MenuEntry::item("quit", std::string(texts.quit)),
  };
  TRY(app.platform().menus->create(menu));
  return menu;
}

void rebuild_tray_menu(App& app) {
  // A tray without an icon refuses the menu, which keeps the old one.
  if (auto menu = build_tray_menu(app)) (void)app.platform().tray->set_menu(*menu);
  schedule_jump_list(app);
}

// FIXME: the tray's items and icon clicks.
void on_tray_menu_event(App&, const std::string&) {}
void on_tray_icon_event(App&, platform::TrayIconEvent) {}

}  // namespace mirval::native
