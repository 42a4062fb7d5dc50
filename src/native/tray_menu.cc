#include "native/tray_menu.h"

#include <optional>

#include "common/failure.h"
#include "common/text.h"
#include "core/app.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "core/settings.h"
#include "core/tray_texts.h"
#include "core/ui_language.h"
#include "native/global_shortcut.h"
#include "native/jump_list.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/app_windows.h"
#include "webview/main_window.h"

namespace mirval::native {

using platform::MenuEntry;

namespace {

constexpr std::string_view SHORTCUT_PREFIX = "sc:";

void toggle_autostart(App& app) {
  auto& autostart = *app.platform().autostart;
  // A failed query counts as off, so the click turns it on.
  auto enabled = autostart.is_enabled();
  if (enabled && *enabled)
    ignore_failure(autostart.disable(), "starting at sign-in was not turned off");
  else
    ignore_failure(autostart.enable({"--minimized"}), "starting at sign-in was not turned on");
  // The entry is the one truth: the clicked menu flipped only its own mark, and the tray may
  // serve another menu (or switch to it) next, so every menu shows what the entry now says.
  auto now = autostart.is_enabled();
  app.platform().tray->set_checked("autostart", now && *now);
}

}  // namespace

std::optional<std::size_t> shortcut_choice_index(std::string_view item_id) {
  if (!starts_with(item_id, SHORTCUT_PREFIX)) return std::nullopt;
  const std::string_view digits = item_id.substr(SHORTCUT_PREFIX.size());
  if (digits.size() != 1 || digits[0] < '0' || digits[0] > '9') return std::nullopt;
  const std::size_t index = static_cast<std::size_t>(digits[0] - '0');
  if (index >= SHORTCUT_CHOICES.size()) return std::nullopt;
  return index;
}

namespace {

// Exactly the one choice in force is ticked, whatever the click flipped.
void tick_shortcut(App& app, std::string_view in_force) {
  const std::vector<std::string> ids = app.state<AppState>()->shortcut_items.get();
  for (std::size_t k = 0; k < ids.size() && k < SHORTCUT_CHOICES.size(); ++k)
    app.platform().tray->set_checked(ids[k], SHORTCUT_CHOICES[k] == in_force);
}

}  // namespace

void choose_shortcut(App& app, std::size_t index) {
  platform::assert_ui_thread();
  const std::string chosen(SHORTCUT_CHOICES.at(index));
  const std::string previous =
      app.state<AppState>()->settings.with_lock([](Settings& s) { return s.shortcut; });
  // The desktop may answer long after the click (a portal can ask the person first): the choice
  // is settled when it does, and until then the tick stays on the shortcut in force. A desktop
  // that never answers leaves the setting as it was.
  tick_shortcut(app, previous);
  apply_global_shortcut(
      app, chosen, [&app, chosen, previous](const platform::ShortcutAnswer& answer) {
        const bool taken = answer.outcome == platform::ShortcutOutcome::Registered;
        // A refusal leaves the shortcut in force: the previous one.
        if (!taken) report_shortcut_refusal(app, answer);
        const std::string& effective = taken ? chosen : previous;
        // Written in both cases, also when nothing changed.
        app.state<AppState>()->settings.with_lock([&](Settings& s) {
          s.shortcut = effective;
          save_settings(app, s);
        });
        tick_shortcut(app, effective);
      });
}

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
  platform::assert_ui_thread();
  const TrayTexts& texts = tray_texts(app);
  auto app_state = app.state<AppState>();
  const std::string current = app_state->settings.with_lock([](Settings& s) { return s.shortcut; });

  std::vector<MenuEntry> shortcut_items;
  std::vector<std::string> shortcut_ids;
  // Where the desktop offers no global shortcuts, the choices are shown, greyed.
  const bool offered = app_state->shortcuts_offered.load();
  for (std::size_t i = 0; i < SHORTCUT_CHOICES.size(); ++i) {
    std::string_view choice = SHORTCUT_CHOICES[i];
    std::string id = "sc:" + std::to_string(i);
    std::string label = choice.empty() ? std::string(texts.off) : shortcut_label(choice);
    shortcut_items.push_back(MenuEntry::check(id, std::move(label), current == choice, offered));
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
  platform::assert_ui_thread();
  // A tray without an icon refuses the menu, which keeps the old one.
  if (auto menu = build_tray_menu(app))
    ignore_failure(app.platform().tray->set_menu(*menu), "the tray menu was not replaced");
  schedule_jump_list(app);
}

void on_tray_menu_event(App& app, const std::string& item_id) {
  platform::assert_ui_thread();
  const std::string& origin = service_config(app).web_origin;
  if (item_id == "open") {
    webview::show_main_window(app);
  } else if (item_id == "new") {
    webview::navigate_main_window(app, origin + "/chat/" + ui_language(app) + "/dashboard?new=1");
    webview::dispatch_desktop_event(app, json{{"type", "new"}});
  } else if (item_id == "voice") {
    webview::show_main_window(app);
    webview::dispatch_desktop_event(app, json{{"type", "voice"}});
  } else if (item_id == "notif") {
    webview::navigate_main_window(app, origin + "/" + ui_language(app) + "/account#sec-notif");
  } else if (item_id == "settings") {
    webview::open_settings_window(app);
  } else if (item_id == "autostart") {
    toggle_autostart(app);
  } else if (item_id == "quit") {
    webview::exit_app(app, 0);
  } else if (auto index = shortcut_choice_index(item_id)) {
    choose_shortcut(app, *index);
  }
}

void on_tray_icon_event(App& app, platform::TrayIconEvent event) {
  platform::assert_ui_thread();
  // Right clicks open the menu themselves; double clicks are not the program's.
  if (event != platform::TrayIconEvent::LeftClick) return;
  auto& windows = *app.platform().windows;
  if (!windows.exists("main")) return;
  const bool visible = windows.is_visible("main");
  const bool minimized = windows.is_minimized("main").value_or(false);
  const auto focused = app.platform().attention->is_active("main");
  if (!focused) return webview::show_main_window(app);
  if (minimized || !(visible && *focused))
    webview::show_main_window(app);
  else
    ignore_failure(windows.hide("main"), "the main window was not hidden");
}

}  // namespace mirval::native
