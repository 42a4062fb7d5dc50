/*
 * Tests how menu actions, dispatched by id against the label of a calling window, act on the
 * headless platform. Each test opens windows through the NativeTest fixture, calls
 * dispatch_app_action(app(), label, id), then reads the platform's recorded calls, the window
 * records, files in the test's local folder, or hooks it installed in native()->hooks. Some
 * actions act at once and others wait on the UI queue, so tests call t.pump() before checking
 * those. Parameterized tables cover zoom steps, window resolution, addresses per language, theme
 * toggling and the app_action page command.
 */
#include "native/app_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "common/file_io.h"
#include "config/embedded_config.h"
#include "core/app_state.h"
#include "core/ui_language.h"
#include "native/native_fixture.h"
#include "shell/command_router.h"
#include "support/test_app.h"

namespace mirval::native {
namespace {

using testing::NativeTest;
using testing::pump_until;

class AppActionsTest : public NativeTest {};

// The web and help origins handed straight to action_address below; the expected addresses in the
// tables are built on these same hosts.
constexpr std::string_view WEB = "https://app.mirval.example";
constexpr std::string_view HELP = "https://help.mirval.example";

// Zoom

struct ZoomCase {
  const char* name;
  // The web view's zoom factor before the action runs; the action takes its starting point from
  // the view.
  double start;
  const char* action;
  // Expected both on the web view and on the window record after the action.
  double want;
  // The file's written form drops trailing zeros: a factor of 1.0 is stored as "1".
  const char* file;  // the "zoom" file afterwards
};

class ZoomTable : public NativeTest, public ::testing::WithParamInterface<ZoomCase> {};

// Checks that the view, the stored "zoom" file and the window record all agree after one step.
TEST_P(ZoomTable, StepsWritesAndZoomsTheWindow) {
  const ZoomCase& c = GetParam();
  open("main");
  web_view()->zoom_factor.set(c.start);
  dispatch_app_action(app(), "main", c.action);
  EXPECT_EQ(web_view()->zoom_factor.get(), c.want);
  EXPECT_EQ(mirval::testing::read_test_file(t.local_file("zoom")), c.file);
  EXPECT_EQ(windows().window("main")->zoom, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    AppActions, ZoomTable,
    ::testing::Values(ZoomCase{"InFromDefault", 1.0, "view.zoom_in", 1.1, "1.1"},
                      ZoomCase{"OutFromDefault", 1.0, "view.zoom_out", 0.9, "0.9"},
                      ZoomCase{"ResetFromDefault", 1.0, "view.zoom_reset", 1.0, "1"},
                      ZoomCase{"ResetFromLargest", 3.0, "view.zoom_reset", 1.0, "1"},
                      ZoomCase{"InStaysAtLargest", 3.0, "view.zoom_in", 3.0, "3"},
                      ZoomCase{"OutStaysAtSmallest", 0.5, "view.zoom_out", 0.5, "0.5"},
                      ZoomCase{"InToLargest", 2.5, "view.zoom_in", 3.0, "3"},
                      ZoomCase{"OutToSmallest", 0.67, "view.zoom_out", 0.5, "0.5"},
                      ZoomCase{"InFromSmallest", 0.5, "view.zoom_in", 0.67, "0.67"},
                      ZoomCase{"OffStepCountsAsDefaultIn", 1.03, "view.zoom_in", 1.1, "1.1"},
                      ZoomCase{"OffStepCountsAsDefaultOut", 1.03, "view.zoom_out", 0.9, "0.9"},
                      ZoomCase{"NearStepCountsAsThatStep", 0.6705, "view.zoom_in", 0.75, "0.75"},
                      ZoomCase{"JustOutsideToleranceIsDefault", 0.671, "view.zoom_in", 1.1, "1.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each step maps back to its own index. A factor near no step, such as 0.4, maps to the default
// step. The tolerance around step 7 takes in 1.2495 and 1.251 but not 1.252.
TEST(ZoomSteps, IndexOfEachStepAndOfOffStepFactors) {
  for (std::size_t i = 0; i < ZOOM_STEPS.size(); ++i) EXPECT_EQ(zoom_step_index(ZOOM_STEPS[i]), i);
  EXPECT_EQ(zoom_step_index(0.4), DEFAULT_ZOOM_STEP);
  EXPECT_EQ(zoom_step_index(1.2495), 7u);
  EXPECT_EQ(zoom_step_index(1.251), 7u);
  EXPECT_EQ(zoom_step_index(1.252), DEFAULT_ZOOM_STEP);
}

// Dispatched from win-3, the zoom reaches main and every win-N window, while the settings, update
// and approval windows stay at 1.0.
TEST_F(AppActionsTest, ZoomReachesTheMainAndExtraWindowsOnly) {
  for (const char* label : {"main", "win-3", "win-7", "settings", "update", "approval"})
    open(label);
  dispatch_app_action(app(), "win-3", "view.zoom_in");
  for (const char* label : {"main", "win-3", "win-7"})
    EXPECT_EQ(windows().window(label)->zoom, 1.1);
  for (const char* label : {"settings", "update", "approval"})
    EXPECT_EQ(windows().window(label)->zoom, 1.0) << label;
}

TEST_F(AppActionsTest, ZoomWithAnUnwritableFolderStillZooms) {
  open("main");
  (void)std::system(("rm -rf '" + t.local_dir() + "'").c_str());
  dispatch_app_action(app(), "main", "view.zoom_out");
  EXPECT_EQ(windows().window("main")->zoom, 0.9);
  EXPECT_FALSE(path_exists(t.local_file("zoom")));
}

// Window resolution and close

struct WindowCase {
  const char* name;
  std::vector<const char*> open;
  const char* label;
  // The action id; the table also feeds ids that differ from real ones only in case, blanks or
  // emptiness.
  const char* action;
  // Only the hide, close and reload calls, in the order recorded; other calls are filtered out
  // before comparing.
  std::vector<std::string>
      want;  // calls starting "windows.hide", "windows.close", "windows.reload"
  // The labels open afterwards, which tell a hide (window kept) from a close (window gone).
  std::vector<std::string> left_open;
};

class WindowResolution : public NativeTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowResolution, ActsOnTheResolvedWindow) {
  const WindowCase& c = GetParam();
  for (const char* label : c.open) open(label);
  // The desktop shows the tray icon, so the main window hides into it.
  ASSERT_TRUE(platform().tray->create(platform::TraySpec{}));
  // Clears the recorder so calls made while opening windows and creating the tray do not show up
  // in the result.
  platform().recorder.clear();
  dispatch_app_action(app(), c.label, c.action);
  std::vector<std::string> got;
  for (const auto& call : all_calls()) {
    if (call.starts_with("windows.hide") || call.starts_with("windows.close") ||
        call.starts_with("windows.reload"))
      got.push_back(call);
  }
  EXPECT_EQ(got, c.want);
  EXPECT_EQ(windows().labels(), c.left_open);
}

// With main open and hidden into the tray, file.close hides main but closes an extra window or the
// settings window. A label naming no open window falls back to main, and with main absent too
// nothing happens. Ids match exactly: other case, a leading blank, an unknown id or an empty one
// do nothing.
INSTANTIATE_TEST_SUITE_P(
    AppActions, WindowResolution,
    ::testing::Values(
        WindowCase{
            "CloseHidesMain", {"main"}, "main", "file.close", {"windows.hide main"}, {"main"}},
        WindowCase{"CloseClosesAnExtraWindow",
                   {"main", "win-2"},
                   "win-2",
                   "file.close",
                   {"windows.close win-2"},
                   {"main"}},
        WindowCase{"CloseClosesSettings",
                   {"main", "settings"},
                   "settings",
                   "file.close",
                   {"windows.close settings"},
                   {"main"}},
        WindowCase{"GoneWindowFallsBackToMainAndHidesIt",
                   {"main", "win-3"},
                   "win-2",
                   "file.close",
                   {"windows.hide main"},
                   {"main", "win-3"}},
        WindowCase{"GoneWindowReloadsMain",
                   {"main"},
                   "win-9",
                   "view.reload",
                   {"windows.reload main"},
                   {"main"}},
        WindowCase{"ReloadRunsOnTheCallingWindow",
                   {"main", "win-2"},
                   "win-2",
                   "view.reload",
                   {"windows.reload win-2"},
                   {"main", "win-2"}},
        WindowCase{"NoWindowAndNoMainDoesNothing", {"win-2"}, "win-5", "file.close", {}, {"win-2"}},
        WindowCase{"IdsMatchExactly", {"main"}, "main", "VIEW.RELOAD", {}, {"main"}},
        WindowCase{"IdsAreNotTrimmed", {"main"}, "main", " view.reload", {}, {"main"}},
        WindowCase{"UnknownIdDoesNothing", {"main"}, "main", "view.print", {}, {"main"}},
        WindowCase{"EmptyIdDoesNothing", {"main"}, "main", "", {}, {"main"}}),
    [](const auto& info) { return std::string(info.param.name); });

// No window is opened, so every id in APP_ACTIONS is dispatched against an absent "main" with no
// window to fall back to. No platform call is recorded, and the loop has no exit code afterwards.
TEST_F(AppActionsTest, NoWindowAtAllMeansNoCallAtAll) {
  for (std::string_view action : APP_ACTIONS)
    dispatch_app_action(app(), "main", std::string(action));
  // Runs anything the actions queued on the UI queue, so deferred work would also show in the
  // calls.
  t.pump();
  EXPECT_TRUE(all_calls().empty());
  EXPECT_FALSE(platform().loop().exit_code());
}

// Addresses

struct AddressCase {
  const char* action;
  const char* lang;
  // nullopt for ids that have no address: actions that run in the page or the window, and ids that
  // match no action.
  std::optional<ActionAddress> want;
};

// action_address turns an id and a language into an address and a Destination. Window addresses
// navigate the resolved window, NewWindow ones open another window, and Browser ones go to the
// system opener. "br" changes the web paths directly, while the help centre sends it to the pt
// page with ?lang=br. help.report has no language at all.
TEST(ActionAddresses, ByActionAndLanguage) {
  using enum Destination;
  const AddressCase cases[] = {
      {"file.new_chat", "en",
       ActionAddress{"https://app.mirval.example/chat/en/dashboard?new=1", Window}},
      {"file.new_chat", "br",
       ActionAddress{"https://app.mirval.example/chat/br/dashboard?new=1", Window}},
      {"file.new_window", "es",
       ActionAddress{"https://app.mirval.example/chat/es/dashboard", NewWindow}},
      {"go.chat", "pt", ActionAddress{"https://app.mirval.example/chat/pt/", Window}},
      {"go.home", "en", ActionAddress{"https://app.mirval.example/panel/en/dashboard", Window}},
      {"go.activity", "es", ActionAddress{"https://app.mirval.example/panel/es/activity", Window}},
      {"go.brain", "br", ActionAddress{"https://app.mirval.example/panel/br/brain", Window}},
      {"go.connectors", "pt",
       ActionAddress{"https://app.mirval.example/panel/pt/integrations", Window}},
      {"go.billing", "en", ActionAddress{"https://app.mirval.example/panel/en/billing", Browser}},
      {"help.center", "en", ActionAddress{"https://help.mirval.example/en", Browser}},
      {"help.center", "es", ActionAddress{"https://help.mirval.example/es", Browser}},
      {"help.center", "pt", ActionAddress{"https://help.mirval.example/pt", Browser}},
      {"help.center", "br", ActionAddress{"https://help.mirval.example/pt?lang=br", Browser}},
      {"help.report", "br", ActionAddress{"https://help.mirval.example/contact", Browser}},
      {"go.back", "en", std::nullopt},
      {"view.reload", "en", std::nullopt},
      {"GO.HOME", "en", std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases share one loop, so the trace names the action and language of a failing case.
    SCOPED_TRACE(std::string(c.action) + " " + c.lang);
    EXPECT_EQ(action_address(WEB, HELP, c.action, c.lang), c.want);
  }
}

struct NavigationCase {
  const char* name;
  const char* action;
  const char* lang;
  // Only calls starting "windows." or "opener." are kept.
  std::vector<std::string> want;  // window and opener calls, in order
};

class NavigationActions : public NativeTest,
                          public ::testing::WithParamInterface<NavigationCase> {};

// The action comes from win-2 with main also open, so the calls show it acts on the calling
// window. Window destinations show, focus, then navigate; Browser destinations leave the window
// alone and only call the opener.
TEST_P(NavigationActions, GoWhereTheTableSays) {
  const NavigationCase& c = GetParam();
  open("main");
  open("win-2");
  set_language(c.lang);
  // Drops the calls made by opening the two windows.
  platform().recorder.clear();
  dispatch_app_action(app(), "win-2", c.action);
  std::vector<std::string> got;
  for (const auto& call : all_calls()) {
    if (call.starts_with("windows.") || call.starts_with("opener.")) got.push_back(call);
  }
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    AppActions, NavigationActions,
    ::testing::Values(
        NavigationCase{
            "NewChat",
            "file.new_chat",
            "es",
            {"windows.show win-2", "windows.focus win-2",
             "windows.navigate win-2 https://app.mirval.example/chat/es/dashboard?new=1"}},
        NavigationCase{"Home",
                       "go.home",
                       "br",
                       {"windows.show win-2", "windows.focus win-2",
                        "windows.navigate win-2 https://app.mirval.example/panel/br/dashboard"}},
        NavigationCase{"Connectors",
                       "go.connectors",
                       "pt",
                       {"windows.show win-2", "windows.focus win-2",
                        "windows.navigate win-2 https://app.mirval.example/panel/pt/integrations"}},
        NavigationCase{"BillingOpensOutsideAndLeavesThePage",
                       "go.billing",
                       "en",
                       {"opener.open_url https://app.mirval.example/panel/en/billing"}},
        NavigationCase{"HelpCenterBrazilian",
                       "help.center",
                       "br",
                       {"opener.open_url https://help.mirval.example/pt?lang=br"}},
        NavigationCase{"ReportAProblem",
                       "help.report",
                       "es",
                       {"opener.open_url https://help.mirval.example/contact"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Billing goes to the browser, so the main window keeps its address and AppState's reload_pending
// stays false.
TEST_F(AppActionsTest, BillingDoesNotMarkTheMainWindowForAReload) {
  open("main");
  const auto before = windows().window("main")->url;
  dispatch_app_action(app(), "main", "go.billing");
  EXPECT_EQ(windows().window("main")->url, before);
  EXPECT_FALSE(app().state<AppState>()->reload_pending.load());
}

// Back and forward run as history.back() and history.forward() scripts in the calling window's
// page, in dispatch order; main gets no script.
TEST_F(AppActionsTest, BackAndForwardRunInThePage) {
  open("main");
  open("win-2");
  dispatch_app_action(app(), "win-2", "go.back");
  dispatch_app_action(app(), "win-2", "go.forward");
  EXPECT_EQ(evals("win-2"), (std::vector<std::string>{"history.back()", "history.forward()"}));
  EXPECT_TRUE(evals("main").empty());
}

// A label with no open window, and text that is not an address, each make navigate_window record
// no call at all.
TEST_F(AppActionsTest, NavigateWindowSkipsAMissingWindowAndABadAddress) {
  open("main");
  platform().recorder.clear();
  navigate_window(app(), "win-4", "https://app.mirval.example/");
  navigate_window(app(), "main", "not a url");
  EXPECT_TRUE(all_calls().empty());
}

// New windows

TEST_F(AppActionsTest, NewWindowsNumberFromTwoAndNeverReuseANumber) {
  open("main");
  set_language("pt");
  dispatch_app_action(app(), "main", "file.new_window");
  // The window is built after the dispatch returns, so the test pumps until its label appears.
  pump_until(t, [&] { return windows().exists("win-2"); });
  ASSERT_TRUE(windows().exists("win-2"));
  // A new window gets the chat dashboard for the current language, without the ?new=1 that
  // file.new_chat adds.
  EXPECT_EQ(windows().window("win-2")->url, "https://app.mirval.example/chat/pt/dashboard");
  ASSERT_TRUE(platform().windows->close("win-2"));

  // win-2 is closed by now, yet the next window is win-3: numbers come from a counter that never
  // goes back.
  dispatch_app_action(app(), "main", "file.new_window");
  pump_until(t, [&] { return windows().exists("win-3"); });
  EXPECT_EQ(windows().labels(), (std::vector<std::string>{"main", "win-3"}));
}

// Every window asked for is on its way before the first is built: the threads that build them
// race, each with a label of its own.
TEST_F(AppActionsTest, NewWindowsAskedForAtOnceGetDistinctLabels) {
  open("main");
  constexpr int COUNT = 8;
  // All eight requests are dispatched before any pump, so the numbers are taken while the earlier
  // windows are still unbuilt.
  for (int i = 0; i < COUNT; ++i) dispatch_app_action(app(), "main", "file.new_window");
  pump_until(t, [&] { return windows().labels().size() == COUNT + 1; });
  std::set<std::string> got;
  for (const auto& label : windows().labels()) got.insert(label);
  std::set<std::string> want = {"main"};
  for (int n = 2; n <= COUNT + 1; ++n) want.insert("win-" + std::to_string(n));
  EXPECT_EQ(got, want);
  // The counter ends at 9, the highest number handed out, matching labels win-2 to win-9.
  EXPECT_EQ(native()->window_seq.load(), COUNT + 1u);
}

// Theme

struct ThemeCase {
  const char* name;
  // nullopt means no theme file exists before the toggle.
  std::optional<const char*> stored;  // the "theme" file before
  bool system_dark;
  const char* want_file;
  // The theme_mode value the context holds afterwards: 1 for light and 2 for dark in the cases
  // below.
  std::uint8_t want_byte;
  platform::WindowTheme want;
};

class ThemeToggle : public NativeTest, public ::testing::WithParamInterface<ThemeCase> {};

// The toggle flips the stored theme, or the system's when nothing valid is stored. It writes
// "light" or "dark", sets the mode byte, and applies the result to every open window and to the
// app's theme.
TEST_P(ThemeToggle, FlipsTheStoredOrSystemTheme) {
  const ThemeCase& c = GetParam();
  open("main");
  open("settings");
  if (c.stored) mirval::testing::write_test_file(t.local_file("theme"), *c.stored);
  platform().headless_appearance().set_system_dark(c.system_dark);
  dispatch_app_action(app(), "settings", "view.theme");
  t.pump();
  EXPECT_EQ(mirval::testing::read_test_file(t.local_file("theme")), c.want_file);
  EXPECT_EQ(app().context().theme_mode.load(), c.want_byte);
  EXPECT_EQ(windows().window("main")->theme, c.want);
  EXPECT_EQ(windows().window("settings")->theme, c.want);
  EXPECT_EQ(platform().headless_appearance().app_theme(), c.want);
}

// Blanks around a stored value are ignored, so " dark\n" reads as dark and flips to light. "Dark"
// in capitals is not a stored theme, so the dark system theme is flipped and the result is light.
INSTANTIATE_TEST_SUITE_P(AppActions, ThemeToggle,
                         ::testing::Values(ThemeCase{"MissingFileDarkSystem", std::nullopt, true,
                                                     "light", 1, platform::WindowTheme::Light},
                                           ThemeCase{"MissingFileLightSystem", std::nullopt, false,
                                                     "dark", 2, platform::WindowTheme::Dark},
                                           ThemeCase{"StoredDarkBeatsLightSystem", "dark", false,
                                                     "light", 1, platform::WindowTheme::Light},
                                           ThemeCase{"StoredLightBeatsDarkSystem", "light", true,
                                                     "dark", 2, platform::WindowTheme::Dark},
                                           ThemeCase{"StoredWithWhiteSpace", " dark\n", false,
                                                     "light", 1, platform::WindowTheme::Light},
                                           ThemeCase{"OtherTextFollowsSystem", "Dark", true,
                                                     "light", 1, platform::WindowTheme::Light}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second toggle reads the file the first one wrote, so two presses end on the starting theme,
// here light.
TEST_F(AppActionsTest, ThemeTwiceReturnsToTheFirstTheme) {
  open("main");
  dispatch_app_action(app(), "main", "view.theme");
  dispatch_app_action(app(), "main", "view.theme");
  t.pump();
  EXPECT_EQ(mirval::testing::read_test_file(t.local_file("theme")), "light");
  EXPECT_EQ(windows().window("main")->theme, platform::WindowTheme::Light);
}

// Editing, find, full screen

TEST_F(AppActionsTest, EditingActionsFocusThenRunInTheWebView) {
  // Each editing id paired with the command name the web view is expected to run.
  const std::pair<const char*, const char*> cases[] = {
      {"edit.undo", "undo"},   {"edit.redo", "redo"},   {"edit.cut", "cut"},
      {"edit.copy", "copy"},   {"edit.paste", "paste"}, {"edit.select_all", "select_all"},
      {"edit.emoji", "emoji"},
  };
  open("main");
  open("win-2");
  for (const auto& [action, command] : cases) {
    SCOPED_TRACE(action);
    // Cleared on each pass, so every case sees only its own focus and command.
    platform().recorder.clear();
    dispatch_app_action(app(), "win-2", action);
    // The command waits for the UI queue, after the focus.
    EXPECT_EQ(all_calls(), (std::vector<std::string>{"windows.focus win-2"}));
    t.pump();
    // After the pump the command runs in the same window that got the focus.
    EXPECT_EQ(all_calls(), (std::vector<std::string>{"windows.focus win-2",
                                                     "editing.run win-2 " + std::string(command)}));
  }
}

TEST_F(AppActionsTest, FindFocusesThenOpensTheFindBar) {
  open("main");
  platform().recorder.clear();
  dispatch_app_action(app(), "main", "edit.find");
  // The find bar, like the editing commands, opens only when the UI queue runs, after the focus.
  t.pump();
  EXPECT_EQ(all_calls(), (std::vector<std::string>{"windows.focus main", "find.open main"}));
}

// Each press reads the window's current state and sets the opposite one.
TEST_F(AppActionsTest, FullScreenTwiceReturnsToTheFormerState) {
  open("main");
  dispatch_app_action(app(), "main", "view.fullscreen");
  EXPECT_TRUE(*platform().windows->is_fullscreen("main"));
  dispatch_app_action(app(), "main", "view.fullscreen");
  EXPECT_FALSE(*platform().windows->is_fullscreen("main"));
}

TEST_F(AppActionsTest, FullScreenGoesOnWhenTheStateCannotBeRead) {
  open("main");
  ASSERT_TRUE(platform().windows->set_fullscreen("main", true));
  // The window is full screen, but every read of that state now fails.
  platform().recorder.fail("windows.is_fullscreen", "unreadable");
  platform().recorder.clear();
  dispatch_app_action(app(), "main", "view.fullscreen");
  // Even without a readable state the action still issues exactly one full-screen call instead of
  // giving up.
  EXPECT_EQ(calls("windows."), (std::vector<std::string>{"windows.fullscreen main"}));
}

// Copy link

TEST_F(AppActionsTest, CopyLinkWritesTheLinkAsAJsonStringOnce) {
  open("main");
  // The link holds a double quote, U+2028, a single quote and </script>, all characters that are
  // awkward inside a script.
  web_view()->context_link.set(std::string("https://x.example/a\"b\u2028c'</script>"));
  dispatch_app_action(app(), "main", "edit.copy_link");
  dispatch_app_action(app(), "main", "edit.copy_link");
  EXPECT_EQ(evals("main"),
            (std::vector<std::string>{"navigator.clipboard&&navigator.clipboard.writeText("
                                      "\"https://x.example/a\\\"b\\u2028c'</script>\")"}));
  // The first copy takes the link away, which is why the second dispatch found nothing to copy.
  EXPECT_FALSE(web_view()->context_link.get());
}

TEST_F(AppActionsTest, CopyLinkWithoutALinkDoesNothing) {
  open("main");
  dispatch_app_action(app(), "main", "edit.copy_link");
  EXPECT_TRUE(evals("main").empty());
}

// Attachments, settings, exit, updates

TEST_F(AppActionsTest, OpenFileWithoutAnAuthorizedFolderShowsNothing) {
  open("main");
  dispatch_app_action(app(), "main", "file.open");
  t.pump();
  // With no authorized folder, file.open shows no dialog, even after the UI queue has run.
  EXPECT_TRUE(calls("dialogs.").empty());
}

TEST_F(AppActionsTest, OpenFileHandsThePickedFilesToTheWindow) {
  open("main");
  open("win-2");
  // Gives the file picker a folder it may use, which file.open needs before it shows a dialog.
  files->folders.set({"/somewhere"});
  std::vector<std::pair<std::string, std::vector<std::string>>> attached;
  // The hook is swapped under the hooks' lock, so the action reads either the old hook or the new
  // one, never a half-set one.
  native()->hooks.with_lock([&](NativeHooks& hooks) {
    hooks.attach_picked_files = [&](App&, const std::string& label, std::vector<std::string> p) {
      attached.emplace_back(label, std::move(p));
    };
  });
  // Answers are used in order: the first dialog picks two files and the second picks none.
  platform().headless_dialogs().answer_files({"/a/one.txt", "/a/two.png"});
  platform().headless_dialogs().answer_files({});
  dispatch_app_action(app(), "win-2", "file.open");
  dispatch_app_action(app(), "win-2", "file.open");
  t.pump();
  EXPECT_EQ(calls("dialogs."),
            (std::vector<std::string>{"dialogs.open_files win-2 ", "dialogs.open_files win-2 "}));
  // Both dialogs were shown, parented to win-2, but only the non-empty pick reached
  // attach_picked_files.
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached[0].first, "win-2");
  EXPECT_EQ(attached[0].second, (std::vector<std::string>{"/a/one.txt", "/a/two.png"}));
}

TEST_F(AppActionsTest, SettingsOpensTheSettingsWindowOnce) {
  open("main");
  dispatch_app_action(app(), "main", "file.settings");
  t.pump();
  ASSERT_TRUE(windows().exists("settings"));
  platform().recorder.clear();
  // A second request builds no new window; it only focuses the settings window already open.
  dispatch_app_action(app(), "main", "file.settings");
  t.pump();
  EXPECT_TRUE(calls("windows.build").empty());
  EXPECT_EQ(calls("windows.focus"), (std::vector<std::string>{"windows.focus settings"}));
}

TEST_F(AppActionsTest, ExitEndsTheEventLoopWithCodeZero) {
  open("main");
  dispatch_app_action(app(), "main", "file.exit");
  // The exit runs from the UI queue, so the exit code shows only after the pump.
  t.pump();
  EXPECT_EQ(platform().loop().exit_code(), 0);
}

TEST_F(AppActionsTest, UpdatesStartTheManualCheckForTheResolvedWindow) {
  open("main");
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> checked;
  native()->hooks.with_lock([&](NativeHooks& hooks) {
    // The check runs off the test's thread, so the label is handed back under a mutex and a
    // condition variable.
    hooks.manual_update_check = [&](App&, const std::string& label) {
      std::lock_guard lock(mutex);
      checked.push_back(label);
      cv.notify_all();
    };
  });
  // win-8 was never opened, so the check runs for main, the fallback window.
  dispatch_app_action(app(), "win-8", "help.updates");
  std::unique_lock lock(mutex);
  // Waits up to 10 s so a check that never starts fails the test instead of hanging it.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !checked.empty(); }));
  EXPECT_EQ(checked, (std::vector<std::string>{"main"}));
}

TEST_F(AppActionsTest, MenuOpenPopsTheAppMenuUpInTheResolvedWindow) {
  open("main");
  open("win-2");
  dispatch_app_action(app(), "win-2", "menu.open");
  // The menu pops up at 0,0 in the calling window with 5 entries, and that window is recorded as
  // the menu's owner.
  EXPECT_EQ(calls("menus.popup"), (std::vector<std::string>{"menus.popup win-2 0,0 5 entries"}));
  EXPECT_EQ(web_view()->menu_window.get(), "win-2");
}

// About

TEST(BuildNumber, FromTheVersion) {
  struct Case {
    config::SemanticVersion version;
    std::uint64_t want;
  };
  // For major 1 with minor m of at least 1, the build is (m - 1) x 100 + patch: 1.2.53 gives 153,
  // 1.10.0 gives 900 and 1.3.199 gives 399. With minor 0, or major 2 or 0, only the patch remains:
  // 1.0.5 gives 5 and 2.3.4 gives 4.
  const Case cases[] = {
      {{1, 2, 53}, 153}, {{1, 1, 7}, 7},   {{1, 10, 0}, 900},  {{1, 0, 5}, 5},
      {{2, 3, 4}, 4},    {{0, 9, 12}, 12}, {{1, 3, 199}, 399},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(config::build_number(c.version), c.want);
  }
}

TEST(AboutText, NamesTheVersionAndBuildInTheLanguage) {
  // The text is the name, then the localized word for version with the version and build, a blank
  // line, and the site.
  EXPECT_EQ(about_text(ui_strings_for("en"), "1.2.53", 153, "https://mirval.example"),
            "MIRVAL\nVersion 1.2.53 (build 153)\n\nhttps://mirval.example");
  EXPECT_EQ(about_text(ui_strings_for("es"), "1.2.53", 153, "https://mirval.example"),
            "MIRVAL\nVersi\u00f3n 1.2.53 (build 153)\n\nhttps://mirval.example");
}

TEST_F(AppActionsTest, AboutBoxIsAnInformationModalToTheWindow) {
  open("main");
  open("win-2");
  set_language("br");
  dispatch_app_action(app(), "win-2", "help.about");
  // The box waits for the UI queue, so nothing is shown before the pump.
  EXPECT_TRUE(platform().headless_dialogs().messages().empty());
  t.pump();
  auto shown = platform().headless_dialogs().messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].parent_label, "win-2");
  EXPECT_EQ(shown[0].title, "Sobre o MIRVAL");
  EXPECT_EQ(shown[0].kind, platform::MessageKind::Info);
  EXPECT_TRUE(shown[0].buttons.empty());
  const auto& identity = t.config().identity;
  // The expected text is built from the test config's own version, so it follows whatever version
  // that config holds.
  EXPECT_EQ(shown[0].text, "MIRVAL\nVers\u00e3o " + identity.version + " (build " +
                               std::to_string(config::build_number(identity.semantic_version)) +
                               ")\n\nhttps://mirval.example");
}

// The page command

struct Answer {
  // Collects the command's single answer, which arrives on another thread.
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<json>> got;

  // The callback keeps a pointer to this Answer, so the Answer must outlive the reply and any call
  // to it.
  CommandReply reply() {
    return CommandReply([this](Result<json> outcome) {
      std::lock_guard lock(mutex);
      got = std::move(outcome);
      cv.notify_all();
    });
  }
  Result<json> wait() {
    std::unique_lock lock(mutex);
    // Gives up after 10 s with an error named "no answer", so a command that never answers fails
    // the test instead of blocking it.
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); }))
      return Error("no answer");
    return *got;
  }
};

struct CommandCase {
  const char* name;
  const char* arguments;
  // The calling window's label; an empty label means the call came from no window.
  const char* window;
  std::optional<std::string> rejection;  // none: resolves with null
  // How many reloads the main window should have had once the UI queue has run.
  int reloads;
};

class AppActionCommand : public NativeTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(AppActionCommand, ResolvesNullOrRejectsTheArguments) {
  const CommandCase& c = GetParam();
  open("main");
  Answer answer;
  // A true result only means the command was taken; its answer arrives later through the reply.
  ASSERT_TRUE(dispatch_command(
      app(), CommandCall{"app_action", json::parse(c.arguments), c.window, false}, answer.reply()));
  auto got = answer.wait();
  if (c.rejection) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, *c.rejection);
  } else {
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, json(nullptr));
  }
  // The command answers from the pool; the action itself runs from the UI queue.
  t.pump();
  // The answer alone cannot tell whether the action ran, so the main window's reload count shows
  // that.
  EXPECT_EQ(windows().window("main")->reloads, c.reloads);
}

// A call from win-4, which is not open, resolves and reloads main. Unknown, capitalised and
// blank-padded ids still resolve with null but run nothing. A missing or non-text action, or a
// call from no window, is rejected with these exact messages.
INSTANTIATE_TEST_SUITE_P(
    AppActions, AppActionCommand,
    ::testing::Values(
        CommandCase{"Runs", R"({"action":"view.reload"})", "main", std::nullopt, 1},
        CommandCase{"FromAClosedWindowRunsOnMain", R"({"action":"view.reload"})", "win-4",
                    std::nullopt, 1},
        CommandCase{"UnknownActionIsNull", R"({"action":"view.print"})", "main", std::nullopt, 0},
        CommandCase{"CapitalsAreAnotherId", R"({"action":"VIEW.RELOAD"})", "main", std::nullopt, 0},
        CommandCase{"BlanksAreKept", R"({"action":"view.reload "})", "main", std::nullopt, 0},
        CommandCase{"MissingAction", R"({})", "main",
                    std::string("invalid args `action` for command `app_action`: command "
                                "app_action missing required key action"),
                    0},
        CommandCase{"ActionNotAText", R"({"action":5})", "main",
                    std::string("invalid args `action` for command `app_action`: invalid type: "
                                "integer `5`, expected a string"),
                    0},
        CommandCase{"NoWindow", R"({"action":"view.reload"})", "",
                    std::string("command app_action must be called from a window with a web view"),
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::native
