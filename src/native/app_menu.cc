/*
 * Builds the app menu and routes native menu events. build_app_menu takes a snapshot of what the
 * menu shows: authorized folders, fullscreen and effective dark mode. app_menu turns that snapshot
 * and the UI strings into the File, Edit, View, Go and Help model, which then pops up on the
 * window. The window's label is stored in WebViewState::menu_window first, and on_menu_event reads
 * it back when an "am." item is chosen.
 */
#include "native/app_menu.h"

#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/text.h"
#include "core/app.h"
#include "core/ui_language.h"
#include "files/files_state.h"
#include "native/app_actions.h"
#include "native/conversation_menu.h"
#include "native/native_state.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/theme.h"
#include "webview/web_view_state.h"

namespace mirval::native {

using platform::MenuEntry;

// The "am." prefix is what on_menu_event strips to get the action id back; for example "file.open"
// becomes the item id "am.file.open". Every item made here is enabled.
MenuEntry am_item(std::string_view action, std::string_view label, std::string_view accelerator) {
  return MenuEntry::item("am." + std::string(action), std::string(label), true,
                         std::string(accelerator));
}

platform::Menu app_menu(const UiStrings& s, const AppMenuState& state) {
  std::vector<MenuEntry> file = {
      am_item("file.new_chat", s.new_conversation, "CmdOrCtrl+N"),
      am_item("file.new_window", s.new_window, "CmdOrCtrl+Shift+N"),
  };
  // Without an authorized folder, the File menu goes straight from the new-window item to the
  // separator before Settings.
  if (state.has_authorized_folders)
    file.push_back(am_item("file.open", s.open_file, "CmdOrCtrl+O"));
  for (MenuEntry entry :
       {MenuEntry::separator(), am_item("file.settings", s.settings, "CmdOrCtrl+Comma"),
        MenuEntry::separator(), am_item("file.close", s.close_window, "CmdOrCtrl+W"),
        am_item("file.exit", s.exit)})
    file.push_back(std::move(entry));

  std::vector<MenuEntry> edit = {
      am_item("edit.undo", s.undo, "CmdOrCtrl+Z"),
      am_item("edit.redo", s.redo, "CmdOrCtrl+Y"),
      MenuEntry::separator(),
      am_item("edit.cut", s.cut, "CmdOrCtrl+X"),
      am_item("edit.copy", s.copy, "CmdOrCtrl+C"),
      am_item("edit.paste", s.paste, "CmdOrCtrl+V"),
      MenuEntry::separator(),
      am_item("edit.select_all", s.select_all, "CmdOrCtrl+A"),
      MenuEntry::separator(),
      am_item("edit.find", s.find, "CmdOrCtrl+F"),
  };

  // check() takes no accelerator, so F11 is set on the entry afterwards, and the entry is then
  // moved into the View list.
  MenuEntry fullscreen =
      MenuEntry::check("am.view.fullscreen", std::string(s.full_screen), state.fullscreen);
  fullscreen.accelerator = "F11";
  std::vector<MenuEntry> view = {
      am_item("view.reload", s.reload, "CmdOrCtrl+R"),
      MenuEntry::separator(),
      am_item("view.zoom_in", s.zoom_in, "CmdOrCtrl+Equal"),
      am_item("view.zoom_out", s.zoom_out, "CmdOrCtrl+Minus"),
      am_item("view.zoom_reset", s.actual_size, "CmdOrCtrl+0"),
      MenuEntry::separator(),
      std::move(fullscreen),
      MenuEntry::check("am.view.theme", std::string(s.dark_theme), state.dark_theme),
  };

  std::vector<MenuEntry> go = {
      am_item("go.chat", s.chat),
      am_item("go.home", s.home),
      am_item("go.activity", s.activity),
      am_item("go.brain", s.brain),
      am_item("go.connectors", s.connectors),
      am_item("go.billing", s.billing),
      MenuEntry::separator(),
      am_item("go.back", s.back, "Alt+ArrowLeft"),
      am_item("go.forward", s.forward, "Alt+ArrowRight"),
  };

  std::vector<MenuEntry> help = {
      am_item("help.center", s.help_center, "F1"),
      am_item("help.report", s.report_problem),
      MenuEntry::separator(),
      am_item("help.updates", s.check_updates),
      am_item("help.about", s.about),
  };

  platform::Menu menu;
  menu.entries = {
      MenuEntry::submenu(std::string(s.file), std::move(file)),
      MenuEntry::submenu(std::string(s.edit), std::move(edit)),
      MenuEntry::submenu(std::string(s.view), std::move(view)),
      MenuEntry::submenu(std::string(s.go), std::move(go)),
      MenuEntry::submenu(std::string(s.help), std::move(help)),
  };
  return menu;
}

void build_app_menu(App& app, const std::string& label) {
  platform::assert_ui_thread();
  auto& platform = app.platform();
  if (!platform.windows->exists(label)) return;
  // Recorded before the popup so that a choice made in this menu runs on this window; a later app
  // menu on another window replaces it.
  app.state<webview::WebViewState>()->menu_window.set(label);
  AppMenuState state;
  state.has_authorized_folders = files::has_authorized_folders(app);
  state.fullscreen = platform.windows->is_fullscreen(label).value_or(false);
  state.dark_theme = webview::effective_dark_mode(app);
  const platform::Menu menu = app_menu(ui_strings(app), state);
  // The popup uses the model only after the platform has made the menu from it; a failed popup is
  // logged and dropped.
  if (!platform.menus->create(menu)) return;
  ignore_failure(platform.menus->popup(label, menu, 0, 0), "the app menu was not shown");
}

void on_menu_event(App& app, const std::string& item_id) {
  platform::assert_ui_thread();
  // Ids under three bytes cannot carry either prefix. An id of exactly "am." passes an empty
  // action, which dispatch ignores as unknown.
  if (item_id.size() < 3) return;
  if (starts_with(item_id, "am.")) {
    const std::string window = app.state<webview::WebViewState>()->menu_window.get();
    // The stored window may have closed since the menu opened; dispatch then falls back to "main".
    dispatch_app_action(app, window, item_id.substr(3));
  } else if (starts_with(item_id, "cm.")) {
    on_conversation_menu_choice(app, std::string_view(item_id).substr(3));
  }
}

}  // namespace mirval::native
