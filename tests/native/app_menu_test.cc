/*
 * Tests the application menu that a window pops up. Each menu is flattened into text lines and
 * compared with an expected English listing, and the tests also cover labels per UI language, the
 * full-screen and dark-theme check marks, and how choices are routed. build_app_menu creates the
 * menu through the headless platform, pops it up for the named window and records that window in
 * web_view()->menu_window. Later choices, from on_menu_event or a headless click, run their "am."
 * action on the recorded window. The recorder's call log and its injected failures show which
 * platform calls happened and how the code behaves when one fails.
 */
#include "native/app_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/ui_language.h"
#include "native/app_actions.h"
#include "native/native_fixture.h"

namespace mirval::native {
namespace {

using platform::MenuEntry;
using platform::MenuEntryKind;
using testing::NativeTest;

class AppMenuTest : public NativeTest {};

// One line per entry: "<submenu>/<label> [<id>] <accelerator>", "(x)" or "( )" before a check
// item's label, "<submenu>/-" for a separator; disabled entries end in " off".
void describe(const std::vector<MenuEntry>& entries, const std::string& path,
              std::vector<std::string>& out) {
  // Walks the entries recursively; a submenu adds no line of its own, only its children under the
  // extended path, so Undo inside Edit becomes "Edit/Undo [am.edit.undo] CmdOrCtrl+Z".
  for (const auto& e : entries) {
    std::string line = path;
    switch (e.kind) {
      case MenuEntryKind::Separator:
        out.push_back(line + "-");
        // continue skips the label and id suffix, so a separator is only its path plus "-".
        continue;
      case MenuEntryKind::Submenu:
        // Paths accumulate, so a submenu "B" inside "A" gives its children the prefix "A/B/".
        describe(e.children, path + e.label + "/", out);
        continue;
      case MenuEntryKind::Check:
        line += e.checked ? "(x) " : "( ) ";
        break;
      case MenuEntryKind::Item:
        break;
    }
    // Only Item and Check reach here; the accelerator is added only when non-empty, which is why
    // the Exit line has no trailing space.
    line += e.label + " [" + e.id + "]";
    if (!e.accelerator.empty()) line += " " + e.accelerator;
    if (!e.enabled) line += " off";
    out.push_back(line);
  }
}

// Top-level entries start with an empty path, so each line begins with its submenu label.
std::vector<std::string> describe(const platform::Menu& menu) {
  std::vector<std::string> out;
  describe(menu.entries, "", out);
  return out;
}

// The Open file line is inserted third, right after New window, and only when with_open_file is
// set, so File has 7 lines without it and 8 with it.
std::vector<std::string> golden_english(bool with_open_file) {
  std::vector<std::string> lines = {
      "File/New conversation [am.file.new_chat] CmdOrCtrl+N",
      "File/New window [am.file.new_window] CmdOrCtrl+Shift+N",
  };
  if (with_open_file) lines.push_back("File/Open file\u2026 [am.file.open] CmdOrCtrl+O");
  // Order matters because the vectors are compared element by element, separators included.
  for (const char* line : {
           "File/-",
           "File/Settings [am.file.settings] CmdOrCtrl+Comma",
           "File/-",
           "File/Close window [am.file.close] CmdOrCtrl+W",
           "File/Exit [am.file.exit]",
           "Edit/Undo [am.edit.undo] CmdOrCtrl+Z",
           "Edit/Redo [am.edit.redo] CmdOrCtrl+Y",
           "Edit/-",
           "Edit/Cut [am.edit.cut] CmdOrCtrl+X",
           "Edit/Copy [am.edit.copy] CmdOrCtrl+C",
           "Edit/Paste [am.edit.paste] CmdOrCtrl+V",
           "Edit/-",
           "Edit/Select all [am.edit.select_all] CmdOrCtrl+A",
           "Edit/-",
           "Edit/Find\u2026 [am.edit.find] CmdOrCtrl+F",
           "View/Reload [am.view.reload] CmdOrCtrl+R",
           "View/-",
           "View/Zoom in [am.view.zoom_in] CmdOrCtrl+Equal",
           "View/Zoom out [am.view.zoom_out] CmdOrCtrl+Minus",
           "View/Actual size [am.view.zoom_reset] CmdOrCtrl+0",
           "View/-",
           "View/( ) Full screen [am.view.fullscreen] F11",
           "View/( ) Dark theme [am.view.theme]",
           "Go/Chat [am.go.chat]",
           "Go/Home [am.go.home]",
           "Go/Activity [am.go.activity]",
           "Go/Brain [am.go.brain]",
           "Go/Connectors [am.go.connectors]",
           "Go/Billing [am.go.billing]",
           "Go/-",
           "Go/Back [am.go.back] Alt+ArrowLeft",
           "Go/Forward [am.go.forward] Alt+ArrowRight",
           "Help/Help Center [am.help.center] F1",
           "Help/Report a problem [am.help.report]",
           "Help/-",
           "Help/Check for updates [am.help.updates]",
           "Help/About MIRVAL [am.help.about]",
       })
    lines.push_back(line);
  return lines;
}

// With no authorized folders, the File menu has no Open file item.
TEST_F(AppMenuTest, GoldenEnglishMenuWithoutAFolder) {
  open("main");
  build_app_menu(app(), "main");
  auto shown = platform().headless_menus().last_popup();
  ASSERT_TRUE(shown);
  EXPECT_EQ(describe(*shown), golden_english(false));
  // Seven children: New conversation, New window, two separators, Settings, Close window and Exit.
  EXPECT_EQ(shown->entries[0].children.size(), 7u);
}

TEST_F(AppMenuTest, GoldenEnglishMenuWithAFolder) {
  open("main");
  build_app_menu(app(), "main");
  // The first build happens before a folder exists; last_popup reads the rebuilt menu, which now
  // includes Open file.
  files->folders.set({"/home/someone/Documents"});
  build_app_menu(app(), "main");
  auto shown = platform().headless_menus().last_popup();
  ASSERT_TRUE(shown);
  EXPECT_EQ(describe(*shown), golden_english(true));
  EXPECT_EQ(shown->entries[0].children.size(), 8u);
}

// Uses app_menu directly with a hand-made state, so no window or fixture is involved.
TEST(AppMenu, EveryItemIsEnabledAndEveryActionIsKnown) {
  AppMenuState state;
  state.has_authorized_folders = true;
  std::vector<std::string> ids;
  for (const auto& line : describe(app_menu(ui_strings_for("en"), state))) {
    // A " off" suffix from describe marks a disabled entry, so any match fails the test.
    EXPECT_EQ(line.find(" off"), std::string::npos) << line;
  }
  // std::function is needed here because a lambda cannot call itself by name.
  std::function<void(const std::vector<MenuEntry>&)> walk = [&](const auto& entries) {
    for (const auto& e : entries) {
      if (e.kind == MenuEntryKind::Submenu) walk(e.children);
      if (e.kind == MenuEntryKind::Item || e.kind == MenuEntryKind::Check) ids.push_back(e.id);
    }
  };
  walk(app_menu(ui_strings_for("en"), state).entries);
  // 31 counts the Item and Check entries with a folder authorized: File 6, Edit 7, View 6, Go 8
  // and Help 4. Submenus and separators are not counted.
  EXPECT_EQ(ids.size(), 31u);
  for (const auto& id : ids) {
    // Every id must carry the "am." prefix; the text after it must be listed in APP_ACTIONS.
    ASSERT_TRUE(id.starts_with("am.")) << id;
    EXPECT_NE(std::find(APP_ACTIONS.begin(), APP_ACTIONS.end(), id.substr(3)), APP_ACTIONS.end())
        << id;
  }
  // These ids must not appear as menu items, even though am.menu.open is still routed when it
  // arrives as an event.
  for (const char* absent : {"am.edit.emoji", "am.edit.copy_link", "am.menu.open"})
    EXPECT_EQ(std::find(ids.begin(), ids.end(), absent), ids.end()) << absent;
}

// Expected top-level labels and four sample item labels for one UI language.
struct LanguageCase {
  const char* lang;
  std::vector<std::string> submenus;
  const char* new_chat;
  const char* settings;
  const char* dark_theme;
  const char* about;
};

class AppMenuLanguage : public NativeTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(AppMenuLanguage, LabelsFollowTheUiLanguage) {
  const LanguageCase& c = GetParam();
  open("main");
  set_language(c.lang);
  build_app_menu(app(), "main");
  auto shown = platform().headless_menus().last_popup();
  ASSERT_TRUE(shown);
  std::vector<std::string> submenus;
  for (const auto& e : shown->entries) submenus.push_back(e.label);
  EXPECT_EQ(submenus, c.submenus);
  // The indices assume no authorized folder. With Open file present, file[3] would be the
  // separator rather than Settings.
  const auto& file = shown->entries[0].children;
  const auto& view = shown->entries[2].children;
  const auto& help = shown->entries[4].children;
  EXPECT_EQ(file[0].label, c.new_chat);
  EXPECT_EQ(file[3].label, c.settings);
  EXPECT_EQ(view[7].label, c.dark_theme);
  EXPECT_EQ(help[4].label, c.about);
}

// The name generator uses the language code, so each case is reported under names such as en or
// pt.
INSTANTIATE_TEST_SUITE_P(
    AppMenu, AppMenuLanguage,
    ::testing::Values(LanguageCase{"en",
                                   {"File", "Edit", "View", "Go", "Help"},
                                   "New conversation",
                                   "Settings",
                                   "Dark theme",
                                   "About MIRVAL"},
                      LanguageCase{"es",
                                   {"Archivo", "Editar", "Ver", "Ir", "Ayuda"},
                                   "Nueva conversaci\u00f3n",
                                   "Configuraci\u00f3n",
                                   "Tema oscuro",
                                   "Acerca de MIRVAL"},
                      LanguageCase{"br",
                                   {"Arquivo", "Editar", "Exibir", "Ir", "Ajuda"},
                                   "Nova conversa",
                                   "Configura\u00e7\u00f5es",
                                   "Tema escuro",
                                   "Sobre o MIRVAL"},
                      LanguageCase{"pt",
                                   {"Ficheiro", "Editar", "Ver", "Ir", "Ajuda"},
                                   "Nova conversa",
                                   "Defini\u00e7\u00f5es",
                                   "Tema escuro",
                                   "Acerca do MIRVAL"}),
    [](const auto& info) { return std::string(info.param.lang); });

// The inputs are the window state, a forced read failure, optional stored theme text and the
// system dark setting; want_fullscreen and want_dark are the expected check marks.
struct CheckCase {
  const char* name;
  bool fullscreen;
  bool unreadable;
  std::optional<const char*> theme_file;
  bool system_dark;
  bool want_fullscreen;
  bool want_dark;
};

class AppMenuChecks : public NativeTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(AppMenuChecks, MarkTheStateWhenBuilt) {
  const CheckCase& c = GetParam();
  open("main");
  ASSERT_TRUE(platform().windows->set_fullscreen("main", c.fullscreen));
  // When is_fullscreen fails, Full screen shows unchecked even though the window really is full
  // screen.
  if (c.unreadable) platform().recorder.fail("windows.is_fullscreen", "unreadable");
  // Stored "dark" or "light" overrides the system setting, while other text such as "auto" falls
  // back to it.
  if (c.theme_file) mirval::testing::write_test_file(t.local_file("theme"), *c.theme_file);
  platform().headless_appearance().set_system_dark(c.system_dark);
  build_app_menu(app(), "main");
  auto shown = platform().headless_menus().last_popup();
  ASSERT_TRUE(shown);
  const auto& view = shown->entries[2].children;
  // The ids are asserted first, so a reordered View menu stops the test before the wrong entries
  // are checked.
  ASSERT_EQ(view[6].id, "am.view.fullscreen");
  ASSERT_EQ(view[7].id, "am.view.theme");
  EXPECT_EQ(view[6].kind, MenuEntryKind::Check);
  EXPECT_EQ(view[6].checked, c.want_fullscreen);
  EXPECT_EQ(view[7].checked, c.want_dark);
}

INSTANTIATE_TEST_SUITE_P(
    AppMenu, AppMenuChecks,
    ::testing::Values(
        CheckCase{"Plain", false, false, std::nullopt, false, false, false},
        CheckCase{"FullScreen", true, false, std::nullopt, false, true, false},
        CheckCase{"UnreadableFullScreen", true, true, std::nullopt, false, false, false},
        CheckCase{"SystemDark", false, false, std::nullopt, true, false, true},
        CheckCase{"StoredDark", false, false, "dark", false, false, true},
        CheckCase{"StoredLightBeatsSystem", false, false, "light", true, false, false},
        CheckCase{"OtherTextFollowsSystem", false, false, "auto", true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Exactly two calls happen: create, then a popup at 0,0 on the requesting window with the five
// top-level entries.
TEST_F(AppMenuTest, MenuPopsUpAtTheTopLeftAfterBeingChecked) {
  open("main");
  open("win-2");
  platform().recorder.clear();
  build_app_menu(app(), "win-2");
  EXPECT_EQ(all_calls(), (std::vector<std::string>{"menus.create 5 entries",
                                                   "menus.popup win-2 0,0 5 entries"}));
  EXPECT_EQ(web_view()->menu_window.get(), "win-2");
}

// Building for a window that is not open makes no platform calls and keeps the earlier menu
// window.
TEST_F(AppMenuTest, MenuForAClosedWindowShowsNothingAndKeepsTheMenuWindow) {
  open("main");
  web_view()->menu_window.set("main");
  platform().recorder.clear();
  build_app_menu(app(), "win-2");
  EXPECT_TRUE(all_calls().empty());
  EXPECT_EQ(web_view()->menu_window.get(), "main");
}

// A failed create must not be followed by a popup.
TEST_F(AppMenuTest, MenuThatCannotBeMadeIsNotShown) {
  open("main");
  platform().recorder.fail("menus.create", "no menus");
  build_app_menu(app(), "main");
  EXPECT_TRUE(calls("menus.popup").empty());
}

// With no window open at all, nothing pops up and menu_window keeps its default of "main".
TEST_F(AppMenuTest, TitleIconClickOfAClosedWindowShowsNothing) {
  build_app_menu(app(), "main");
  EXPECT_FALSE(platform().headless_menus().last_popup());
  EXPECT_EQ(web_view()->menu_window.get(), "main");
}

// Routing

struct RouteCase {
  const char* name;
  const char* id;
  std::vector<std::string> want;  // reload, find, menu and dialog calls
};

class MenuEventRouting : public NativeTest, public ::testing::WithParamInterface<RouteCase> {};

// Only reload, menu, dialog and opener calls are kept, so unrelated window calls do not affect the
// comparison; pump runs work deferred by the event.
TEST_P(MenuEventRouting, RoutesByPrefix) {
  const RouteCase& c = GetParam();
  open("main");
  open("win-2");
  web_view()->menu_window.set("win-2");
  platform().recorder.clear();
  on_menu_event(app(), c.id);
  t.pump();
  std::vector<std::string> got;
  for (const auto& call : all_calls()) {
    if (call.starts_with("windows.reload") || call.starts_with("menus.") ||
        call.starts_with("dialogs.") || call.starts_with("opener."))
      got.push_back(call);
  }
  EXPECT_EQ(got, c.want);
}

// Only the lowercase "am." prefix routes to an action. "am." alone, tray ids, and conversation
// choices without a context produce none of the filtered calls. Full screen does act, but only
// through other window calls.
INSTANTIATE_TEST_SUITE_P(
    AppMenu, MenuEventRouting,
    ::testing::Values(
        RouteCase{"AppItemRunsOnTheMenuWindow", "am.view.reload", {"windows.reload win-2"}},
        RouteCase{"CheckItemsRouteAlike", "am.view.fullscreen", {}},
        RouteCase{"AppPrefixAloneIsTheEmptyAction", "am.", {}},
        RouteCase{"ShortIdIgnored", "am", {}}, RouteCase{"EmptyIdIgnored", "", {}},
        RouteCase{"TrayItemIgnored", "quit", {}}, RouteCase{"TrayShortcutIgnored", "sc:0", {}},
        RouteCase{"PrefixIsCaseSensitive", "AM.view.reload", {}},
        RouteCase{"ConversationChoiceWithoutAContext", "cm.1.delete", {}},
        RouteCase{"AppActionOpensAnotherMenu",
                  "am.menu.open",
                  {"menus.create 5 entries", "menus.popup win-2 0,0 5 entries"}},
        RouteCase{"HelpOpensOutside",
                  "am.help.report",
                  {"opener.open_url https://help.mirval.example/contact"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The choice runs on the window whose menu opened last, not on the focused window.
TEST_F(AppMenuTest, ChoiceRunsOnTheWindowWhoseMenuOpenedLast) {
  open("main");
  open("win-2");
  build_app_menu(app(), "win-2");
  ASSERT_TRUE(platform().windows->focus("main"));
  platform().headless_menus().click("am.view.reload");
  EXPECT_EQ(windows().window("win-2")->reloads, 1);

  // The page's edit menu opened in "main" meanwhile.
  web_view()->menu_window.set("main");
  platform().headless_menus().click("am.view.reload");
  EXPECT_EQ(windows().window("main")->reloads, 1);
  EXPECT_EQ(windows().window("win-2")->reloads, 1);
}

// Once the recorded menu window has closed, a choice falls back to "main".
TEST_F(AppMenuTest, ChoiceAfterTheMenuWindowClosedRunsOnMain) {
  open("main");
  open("win-2");
  build_app_menu(app(), "win-2");
  ASSERT_TRUE(platform().windows->close("win-2"));
  on_menu_event(app(), "am.view.reload");
  EXPECT_EQ(windows().window("main")->reloads, 1);
}

}  // namespace
}  // namespace mirval::native
