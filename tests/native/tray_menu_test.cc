#include "native/tray_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "core/app_state.h"
#include "core/settings.h"
#include "native/global_shortcut.h"
#include "native/native_fixture.h"

namespace mirval::native {
namespace {

using platform::MenuEntry;
using platform::MenuEntryKind;
using platform::TrayIconEvent;
using testing::NativeTest;

// One line per entry, submenu children indented: `[x]`/`[ ]` marks check items, `---` a
// separator, `>` a submenu.
void describe(const std::vector<MenuEntry>& entries, const std::string& indent,
              std::vector<std::string>& out) {
  for (const auto& e : entries) {
    std::string line = indent;
    switch (e.kind) {
      case MenuEntryKind::Separator:
        out.push_back(line + "---");
        continue;
      case MenuEntryKind::Submenu:
        out.push_back(line + "> " + e.label);
        describe(e.children, indent + "  ", out);
        continue;
      case MenuEntryKind::Check:
        line += e.checked ? "[x] " : "[ ] ";
        break;
      case MenuEntryKind::Item:
        break;
    }
    line += e.id + " " + e.label;
    if (!e.enabled) line += " (disabled)";
    if (!e.accelerator.empty()) line += " <" + e.accelerator + ">";
    out.push_back(line);
  }
}

std::vector<std::string> snapshot(const platform::Menu& menu) {
  std::vector<std::string> out;
  describe(menu.entries, "", out);
  return out;
}

// The tray as setup makes it, with the main window open and focused.
class TrayTest : public NativeTest {
 protected:
  TrayTest() {
    open("main");
    platform().tray->on_menu_click(
        [this](const std::string& id) { on_tray_menu_event(app(), id); });
    platform().tray->on_icon_event([this](TrayIconEvent e) { on_tray_icon_event(app(), e); });
  }

  void create_tray() {
    auto menu = build_tray_menu(app());
    ASSERT_TRUE(menu) << menu.error().message;
    platform::TraySpec spec;
    spec.id = "tray";
    spec.tooltip = "MIRVAL";
    spec.menu = *menu;
    ASSERT_TRUE(platform().tray->create(spec));
    platform().recorder.clear();
  }

  platform::headless::HeadlessTray& tray() { return platform().headless_tray(); }
  std::vector<std::string> tray_snapshot() { return snapshot(tray().spec()->menu); }

  void set_stored_shortcut(std::string shortcut) {
    app().state<AppState>()->settings.with_lock([&](Settings& s) { s.shortcut = shortcut; });
  }
  std::string shortcut_setting() {
    return app().state<AppState>()->settings.with_lock([](Settings& s) { return s.shortcut; });
  }
  // The marks of the four shortcut items, as the tray shows them.
  std::vector<bool> marks() {
    std::vector<bool> out;
    // The spec is a copy: hold it, since a range over a member of a temporary dangles.
    const auto spec = tray().spec();
    for (const auto& e : spec->menu.entries) {
      if (e.kind != MenuEntryKind::Submenu) continue;
      for (const auto& c : e.children) out.push_back(c.checked);
    }
    return out;
  }
};

TEST_F(TrayTest, EnglishMenuWithTheDefaultShortcut) {
  create_tray();
  EXPECT_EQ(tray_snapshot(), (std::vector<std::string>{
                                 "open Open MIRVAL",
                                 "new New chat",
                                 "voice Talk",
                                 "notif Notifications",
                                 "settings Settings",
                                 "---",
                                 "> Keyboard shortcut",
                                 "  [x] sc:0 Ctrl + Shift + Space",
                                 "  [ ] sc:1 Alt + Space",
                                 "  [ ] sc:2 Ctrl + Alt + Space",
                                 "  [ ] sc:3 Off",
                                 "[ ] autostart Start at login",
                                 "---",
                                 "quit Quit",
                             }));
  EXPECT_EQ(app().state<AppState>()->shortcut_items.get(),
            (std::vector<std::string>{"sc:0", "sc:1", "sc:2", "sc:3"}));
}

TEST_F(TrayTest, SpanishMenuWithAutostartAndTheSecondShortcut) {
  set_language("es");
  set_stored_shortcut("Alt+Space");
  ASSERT_TRUE(platform().autostart->enable({"--minimized"}));
  create_tray();
  EXPECT_EQ(tray_snapshot(), (std::vector<std::string>{
                                 "open Abrir MIRVAL",
                                 "new Nueva conversación",
                                 "voice Hablar por voz",
                                 "notif Notificaciones",
                                 "settings Configuración",
                                 "---",
                                 "> Atajo de teclado",
                                 "  [ ] sc:0 Ctrl + Shift + Space",
                                 "  [x] sc:1 Alt + Space",
                                 "  [ ] sc:2 Ctrl + Alt + Space",
                                 "  [ ] sc:3 Desactivado",
                                 "[x] autostart Iniciar al iniciar sesión",
                                 "---",
                                 "quit Salir",
                             }));
}

// A Brazilian account gets the one Portuguese tray table; a shortcut outside the four choices
// checks none, and a failed autostart query counts as off.
TEST_F(TrayTest, BrazilianMenuWithAnOutsideShortcut) {
  set_language("br");
  set_stored_shortcut("Ctrl+K");
  platform().recorder.fail("autostart.is_enabled", "no answer");
  create_tray();
  EXPECT_EQ(tray_snapshot(), (std::vector<std::string>{
                                 "open Abrir MIRVAL",
                                 "new Nova conversa",
                                 "voice Falar por voz",
                                 "notif Notificações",
                                 "settings Definições",
                                 "---",
                                 "> Atalho de teclado",
                                 "  [ ] sc:0 Ctrl + Shift + Space",
                                 "  [ ] sc:1 Alt + Space",
                                 "  [ ] sc:2 Ctrl + Alt + Space",
                                 "  [ ] sc:3 Desligado",
                                 "[ ] autostart Iniciar com a sessão",
                                 "---",
                                 "quit Sair",
                             }));
}

constexpr const char* CONFLICT_NOTICE =
    "notices.show MIRVAL|Another app already uses this shortcut. Pick another one from the tray "
    "icon.";
constexpr const char* REFUSED_NOTICE =
    "notices.show MIRVAL|The desktop did not set up this shortcut, so the old one stays. Pick one "
    "again from the tray icon to retry.";

struct ShortcutCase {
  const char* name;
  const char* stored;
  std::set<std::string> held_elsewhere;
  const char* clicked;
  const char* want_shortcut;
  std::vector<bool> want_marks;
  std::set<std::string> want_registered;
  const char* want_notice;  // nullptr: none
  // How the desktop answers the click's shortcut, when it refuses it otherwise than as held.
  platform::ShortcutOutcome refusal = platform::ShortcutOutcome::Registered;
};

class ShortcutChoice : public TrayTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutChoice, SettingMarksAndRegistrationAgree) {
  const auto& c = GetParam();
  set_stored_shortcut(c.stored);
  for (const auto& held : c.held_elsewhere) platform().headless_shortcuts().hold_elsewhere(held);
  // In force since the start, as setup registers it.
  apply_global_shortcut(app(), c.stored);
  create_tray();
  if (c.refusal != platform::ShortcutOutcome::Registered) {
    const auto index = shortcut_choice_index(c.clicked);
    ASSERT_TRUE(index);
    platform().headless_shortcuts().refuse(std::string(SHORTCUT_CHOICES[*index]), c.refusal);
  }

  tray().click(c.clicked);

  EXPECT_EQ(shortcut_setting(), c.want_shortcut);
  EXPECT_EQ(marks(), c.want_marks);
  EXPECT_EQ(platform().headless_shortcuts().registered(), c.want_registered);
  auto stored = read_settings(app());
  EXPECT_EQ(stored.shortcut, c.want_shortcut);
  const auto notices = calls("notices.show");
  if (c.want_notice)
    EXPECT_EQ(notices, std::vector<std::string>{c.want_notice});
  else
    EXPECT_TRUE(notices.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ShortcutChoice,
                         ::testing::Values(ShortcutCase{"SecondChoice",
                                                        "Ctrl+Shift+Space",
                                                        {},
                                                        "sc:1",
                                                        "Alt+Space",
                                                        {false, true, false, false},
                                                        {"Alt+Space"},
                                                        nullptr},
                                           ShortcutCase{"OffRegistersNothing",
                                                        "Ctrl+Shift+Space",
                                                        {},
                                                        "sc:3",
                                                        "",
                                                        {false, false, false, true},
                                                        {},
                                                        nullptr},
                                           ShortcutCase{"AlreadyCheckedStaysChecked",
                                                        "Ctrl+Alt+Space",
                                                        {},
                                                        "sc:2",
                                                        "Ctrl+Alt+Space",
                                                        {false, false, true, false},
                                                        {"Ctrl+Alt+Space"},
                                                        nullptr},
                                           ShortcutCase{"HeldElsewhereFallsBack",
                                                        "Ctrl+Shift+Space",
                                                        {"Alt+Space"},
                                                        "sc:1",
                                                        "Ctrl+Shift+Space",
                                                        {true, false, false, false},
                                                        {"Ctrl+Shift+Space"},
                                                        CONFLICT_NOTICE},
                                           ShortcutCase{"PreviousHeldTooLeavesNone",
                                                        "Ctrl+Alt+Space",
                                                        {"Ctrl+Shift+Space", "Ctrl+Alt+Space"},
                                                        "sc:0",
                                                        "Ctrl+Alt+Space",
                                                        {false, false, true, false},
                                                        {},
                                                        CONFLICT_NOTICE},
                                           ShortcutCase{"FromAnOutsideShortcut",
                                                        "Ctrl+K",
                                                        {},
                                                        "sc:1",
                                                        "Alt+Space",
                                                        {false, true, false, false},
                                                        {"Alt+Space"},
                                                        nullptr},
                                           ShortcutCase{"ConflictFromOffKeepsOff",
                                                        "",
                                                        {"Alt+Space"},
                                                        "sc:1",
                                                        "",
                                                        {false, false, false, true},
                                                        {},
                                                        CONFLICT_NOTICE},
                                           // Declined in the desktop's dialog, or failed: the
                                           // shortcut in force stays, registered and ticked.
                                           ShortcutCase{"DeclinedKeepsThePrevious",
                                                        "Ctrl+Shift+Space",
                                                        {},
                                                        "sc:1",
                                                        "Ctrl+Shift+Space",
                                                        {true, false, false, false},
                                                        {"Ctrl+Shift+Space"},
                                                        REFUSED_NOTICE,
                                                        platform::ShortcutOutcome::Declined},
                                           ShortcutCase{"FailedKeepsThePrevious",
                                                        "Alt+Space",
                                                        {},
                                                        "sc:2",
                                                        "Alt+Space",
                                                        {false, true, false, false},
                                                        {"Alt+Space"},
                                                        REFUSED_NOTICE,
                                                        platform::ShortcutOutcome::Failed}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop answers a choice whenever it answers: until then nothing is settled, and a choice
// made before the answer to an earlier one came supersedes it.
TEST_F(TrayTest, ChoiceIsSettledWhenTheDesktopAnswers) {
  auto& shortcuts = platform().headless_shortcuts();
  shortcuts.hold_elsewhere("Alt+Space");
  create_tray();
  shortcuts.hold_answers();
  tray().click("sc:1");
  EXPECT_FALSE(path_exists(t.roaming_file("settings.json")));
  EXPECT_TRUE(calls("notices.show").empty());
  EXPECT_EQ(shortcut_setting(), "Ctrl+Shift+Space");
  // While the answer is on its way, the one tick is the shortcut in force's, whatever the
  // click flipped.
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, false}));

  tray().click("sc:2");
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, false}));
  shortcuts.answer_held();
  // Only the later choice was answered: no notice for the superseded one's conflict.
  EXPECT_TRUE(calls("notices.show").empty());
  EXPECT_EQ(shortcut_setting(), "Ctrl+Alt+Space");
  EXPECT_EQ(read_settings(app()).shortcut, "Ctrl+Alt+Space");
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(shortcuts.registered(), std::set<std::string>{"Ctrl+Alt+Space"});

  // A conflict that comes late still falls back to the shortcut in force.
  tray().click("sc:1");
  shortcuts.answer_held();
  EXPECT_EQ(calls("notices.show").size(), 1u);
  shortcuts.answer_held();
  EXPECT_EQ(read_settings(app()).shortcut, "Ctrl+Alt+Space");
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(shortcuts.registered(), std::set<std::string>{"Ctrl+Alt+Space"});
}

TEST_F(TrayTest, ConflictNoticeSpeaksTheCurrentLanguage) {
  set_language("es");
  platform().headless_shortcuts().hold_elsewhere("Alt+Space");
  create_tray();
  tray().click("sc:1");
  EXPECT_EQ(calls("notices.show"),
            (std::vector<std::string>{
                "notices.show MIRVAL|Otra app ya usa este atajo. Elige otro en el icono de la "
                "bandeja."}));
}

TEST_F(TrayTest, SettingsFileIsWrittenAlsoWhenNothingChanged) {
  create_tray();
  ASSERT_FALSE(path_exists(t.roaming_file("settings.json")));
  tray().click("sc:0");
  EXPECT_TRUE(path_exists(t.roaming_file("settings.json")));
  EXPECT_EQ(read_settings(app()).shortcut, "Ctrl+Shift+Space");
}

// The marks go to the tray with no lock of the state held, so a tray that calls back into the
// program as it sets one (a menu rebuilt meanwhile) finds the shortcut items free.
TEST_F(TrayTest, MarksGoToTheTrayWithTheShortcutItemsFree) {
  create_tray();
  std::future<std::vector<std::string>> probe;
  bool free = false;
  platform().recorder.once_at("tray.set_checked", [&] {
    // Looked at from another thread, so a lock held here shows as a wait, not as a deadlock.
    probe = std::async(std::launch::async,
                       [this] { return app().state<AppState>()->shortcut_items.get(); });
    free = probe.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  tray().click("sc:1");
  EXPECT_TRUE(free);
  EXPECT_EQ(probe.get(), (std::vector<std::string>{"sc:0", "sc:1", "sc:2", "sc:3"}));
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, false, false}));
}

TEST(ShortcutChoiceIndex, OnlyTheFourItems) {
  struct Case {
    const char* id;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {{"sc:0", 0},
                        {"sc:3", 3},
                        {"sc:4", std::nullopt},
                        {"sc:10", std::nullopt},
                        {"sc:", std::nullopt},
                        {"sc:x", std::nullopt},
                        {"sc:-1", std::nullopt},
                        {"sc:1 ", std::nullopt},
                        {"SC:1", std::nullopt},
                        {"sc:01", std::nullopt},
                        {"open", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(shortcut_choice_index(c.id), c.want);
  }
}

struct EventCase {
  const char* name;
  const char* id;
  // The window calls in order; empty for none.
  std::vector<std::string> want_window_calls;
  // The page event the main window's page gets, if any.
  const char* want_event = nullptr;
};

class TrayMenuEvent : public TrayTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(TrayMenuEvent, Acts) {
  const auto& c = GetParam();
  create_tray();
  ASSERT_TRUE(platform().windows->hide("main"));
  platform().recorder.clear();
  const auto scripts_before = evals("main").size();
  on_tray_menu_event(app(), c.id);
  EXPECT_EQ(calls("windows."), c.want_window_calls);
  const auto scripts = evals("main");
  std::vector<std::string> events(scripts.begin() + scripts_before, scripts.end());
  if (c.want_event)
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  std::string("window.dispatchEvent(new CustomEvent('mirdesktop',{detail:") +
                  c.want_event + "}))"}));
  else
    EXPECT_TRUE(events.empty());
  EXPECT_FALSE(platform().loop().exit_code());
  EXPECT_TRUE(calls("autostart.").empty());
  EXPECT_TRUE(calls("shortcuts.").empty());
}

const std::vector<std::string> SHOW_MAIN = {"windows.unminimize main", "windows.show main",
                                            "windows.on_top main", "windows.focus main",
                                            "windows.not_on_top main"};

std::vector<std::string> then(std::vector<std::string> calls, std::vector<std::string> more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuEvent,
    ::testing::Values(
        EventCase{"Open", "open", SHOW_MAIN},
        EventCase{
            "NewChat", "new",
            then(SHOW_MAIN,
                 {"windows.navigate main https://app.mirval.example/chat/en/dashboard?new=1"}),
            R"({"type":"new"})"},
        EventCase{"Voice", "voice", SHOW_MAIN, R"({"type":"voice"})"},
        EventCase{"Notifications", "notif",
                  then(SHOW_MAIN,
                       {"windows.navigate main https://app.mirval.example/en/account#sec-notif"})},
        EventCase{"UnknownId", "bogus", {}}, EventCase{"ShortcutIndexTooLarge", "sc:4", {}},
        EventCase{"ShortcutWithoutDigits", "sc:", {}},
        EventCase{"ShortcutWithOtherCharacters", "sc:1a", {}},
        EventCase{"ShortcutLargerNumber", "sc:12", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, NewChatFollowsTheUiLanguage) {
  create_tray();
  set_language("es");
  on_tray_menu_event(app(), "new");
  EXPECT_EQ(windows().window("main")->url, "https://app.mirval.example/chat/es/dashboard?new=1");
  EXPECT_TRUE(windows().is_visible("main"));
}

TEST_F(TrayTest, SettingsOpensTheSettingsWindow) {
  create_tray();
  on_tray_menu_event(app(), "settings");
  EXPECT_TRUE(windows().exists("settings"));
}

TEST_F(TrayTest, QuitEndsWithCodeZero) {
  create_tray();
  on_tray_menu_event(app(), "quit");
  t.pump();
  EXPECT_EQ(platform().loop().exit_code(), 0);
}

TEST_F(TrayTest, AutostartFollowsTheQuery) {
  struct Case {
    const char* name;
    bool enabled_before;
    bool query_fails;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"OffTurnsOn", false, false, {"autostart.enable --minimized"}},
      {"OnTurnsOff", true, false, {"autostart.disable"}},
      {"FailedQueryTurnsOn", true, true, {"autostart.enable --minimized"}},
  };
  create_tray();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform().recorder.unfail("autostart.is_enabled");
    ASSERT_TRUE(c.enabled_before ? platform().autostart->enable({"--minimized"})
                                 : platform().autostart->disable());
    if (c.query_fails) platform().recorder.fail("autostart.is_enabled", "no answer");
    platform().recorder.clear();
    tray().click("autostart");
    EXPECT_EQ(calls("autostart."), c.want);
    // Every menu is told what the entry says now.
    const bool on = c.want.front() != "autostart.disable" && !c.query_fails;
    EXPECT_EQ(
        platform().recorder.calls_starting("tray.set_checked"),
        std::vector<std::string>{std::string("tray.set_checked autostart ") + (on ? "on" : "off")});
  }
}

TEST_F(TrayTest, AutostartFailuresAreIgnored) {
  create_tray();
  platform().recorder.fail("autostart.enable", "read-only folder");
  tray().click("autostart");
  EXPECT_EQ(calls("autostart."), (std::vector<std::string>{"autostart.enable --minimized"}));
  // The click ticked the item; the entry is not there, so the mark goes back off.
  EXPECT_EQ(platform().recorder.calls_starting("tray.set_checked"),
            std::vector<std::string>{"tray.set_checked autostart off"});
  platform().recorder.unfail("autostart.enable");
  EXPECT_FALSE(*platform().autostart->is_enabled());
}

struct ClickCase {
  const char* name;
  TrayIconEvent event;
  bool visible;
  bool minimized;
  bool focused;
  bool focus_query_fails;
  // "hide", "show" or "" for nothing.
  const char* want;
};

class TrayIconClick : public TrayTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(TrayIconClick, ShowsOrHides) {
  const auto& c = GetParam();
  create_tray();
  if (!c.visible) {
    ASSERT_TRUE(platform().windows->hide("main"));
  }
  if (c.minimized) windows().person_minimizes("main");
  windows().emit("main", c.focused ? platform::WindowEventKind::Focused
                                   : platform::WindowEventKind::Unfocused);
  if (c.focus_query_fails) platform().recorder.fail("attention.is_active", "no answer");
  platform().recorder.clear();

  tray().icon_event(c.event);

  const std::string want = c.want;
  if (want == "hide") {
    EXPECT_EQ(calls("windows."), (std::vector<std::string>{"windows.hide main"}));
    EXPECT_FALSE(windows().is_visible("main"));
  } else if (want == "show") {
    EXPECT_EQ(calls("windows."), SHOW_MAIN);
    EXPECT_TRUE(windows().is_visible("main"));
    EXPECT_FALSE(*windows().is_minimized("main"));
  } else {
    EXPECT_TRUE(calls("windows.").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayIconClick,
    ::testing::Values(
        ClickCase{"VisibleAndFocusedHides", TrayIconEvent::LeftClick, true, false, true, false,
                  "hide"},
        ClickCase{"HiddenShows", TrayIconEvent::LeftClick, false, false, false, false, "show"},
        ClickCase{"BehindOtherWindowsShows", TrayIconEvent::LeftClick, true, false, false, false,
                  "show"},
        ClickCase{"MinimisedShows", TrayIconEvent::LeftClick, true, true, false, false, "show"},
        ClickCase{"MinimisedThoughFocusedShows", TrayIconEvent::LeftClick, true, true, true, false,
                  "show"},
        ClickCase{"FailedFocusQueryShows", TrayIconEvent::LeftClick, true, false, true, true,
                  "show"},
        ClickCase{"DoubleClickDoesNothing", TrayIconEvent::DoubleClick, true, false, true, false,
                  ""},
        ClickCase{"DoubleClickWhileHiddenDoesNothing", TrayIconEvent::DoubleClick, false, false,
                  false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, LeftClickWithoutAMainWindowDoesNothing) {
  create_tray();
  ASSERT_TRUE(platform().windows->close("main"));
  platform().recorder.clear();
  tray().icon_event(TrayIconEvent::LeftClick);
  EXPECT_TRUE(calls("windows.").empty());
}

TEST_F(TrayTest, RebuildFollowsTheLanguageAndTheJumpList) {
  create_tray();
  set_language("es");
  rebuild_tray_menu(app());
  EXPECT_EQ(tray_snapshot().front(), "open Abrir MIRVAL");
  EXPECT_EQ(tray_snapshot()[1], "new Nueva conversación");
  // The tooltip keeps its text until the next unread count.
  EXPECT_EQ(tray().spec()->tooltip, "MIRVAL");
  t.pump();
  auto tasks = platform().headless_jump_list().tasks();
  ASSERT_EQ(tasks.size(), 5u);
  EXPECT_EQ(tasks[0].title, "Nueva conversación");
}

TEST_F(TrayTest, FailedRebuildKeepsTheOldMenu) {
  create_tray();
  const auto before = tray_snapshot();
  set_language("es");
  platform().recorder.fail("menus.create", "out of handles");
  rebuild_tray_menu(app());
  EXPECT_EQ(tray_snapshot(), before);
  EXPECT_TRUE(calls("tray.set_menu").empty());
  // The jump list is rebuilt all the same.
  t.pump();
  ASSERT_EQ(platform().headless_jump_list().tasks().size(), 5u);
  EXPECT_EQ(platform().headless_jump_list().tasks()[0].title, "Nueva conversación");

  // The menu the tray keeps still acts on its clicks.
  platform().recorder.unfail("menus.create");
  tray().click("sc:1");
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, false, false}));
}

TEST_F(TrayTest, RebuildWithoutATrayIconReplacesTheShortcutItemsOnly) {
  app().state<AppState>()->shortcut_items.set({});
  rebuild_tray_menu(app());
  EXPECT_FALSE(tray().created());
  EXPECT_EQ(app().state<AppState>()->shortcut_items.get().size(), 4u);
}

}  // namespace
}  // namespace mirval::native
