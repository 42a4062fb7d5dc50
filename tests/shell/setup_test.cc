/*
 * Tests setup_app after start_services on a TestApp. It covers the files a first start writes, the
 * stored files setup reads into state, the desktop registrations, how shortcut refusals are
 * reported and which failures end start-up. It also covers how the main window's visibility
 * follows the start mode, the saved window state and the tray. The Run tests drive run() on a
 * headless platform for the fatal text of a failed setup, the single-instance hand-over and the
 * --minimized flag. The WindowState tests reread .window-state.json with a separate
 * WindowStateService to see what reached the disk on close and at exit.
 */
#include "shell/setup.h"

#include <gtest/gtest.h>
#include <regex>

#include "common/file_io.h"
#include "core/app_state.h"
#include "files/files_state.h"
#include "remote/remote_state.h"
#include "shell/run.h"
#include "support/test_app.h"
#include "webview/main_window.h"
#include "webview/web_view_state.h"
#include "webview/window_state.h"

namespace mirval {
namespace {

using testing::read_test_file;
using testing::write_test_file;

// A non-primary outcome becomes an error, so an ASSERT on the result also proves this is the
// primary instance; the mode defaults to Normal.
Result<void> start(testing::TestApp& t, StartMode mode = StartMode::Normal) {
  if (start_services(t.app(), "/") != StartOutcome::Primary) return Error("secondary instance");
  return setup_app(t.app(), mode);
}

// With no files yet, setup writes a device id, cache_rev "2" and icon.png, marks a remote restore
// as pending, and clears the main window's web data exactly once.
TEST(Setup, FirstStartCreatesTheStateFilesAndClearsWebData) {
  testing::TestApp t;
  ASSERT_TRUE(start(t));

  // Lower-case hex in 8-4-4-4-12 groups, with the version digit 4 and a variant digit of 8, 9, a
  // or b.
  EXPECT_TRUE(std::regex_match(read_test_file(t.local_file("device_id")),
                               std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}$")));
  EXPECT_EQ(read_test_file(t.local_file("cache_rev")), "2");
  EXPECT_TRUE(path_exists(t.local_file("icon.png")));
  EXPECT_TRUE(t.app().state<remote::RemoteState>()->restore_pending.load());
  // cleared_data counts clearings of the main window's web data;
  // SecondStartClearsNothingAndKeepsTheDeviceId expects 0 once cache_rev is already present.
  EXPECT_EQ(t.platform().headless_windows().window("main")->cleared_data, 1);
  // Defaults everywhere.
  auto app_state = t.app().state<AppState>();
  EXPECT_EQ(app_state->settings.get(), Settings{});
  EXPECT_EQ(t.app().state<webview::WebViewState>()->zoom_factor.get(), 1.0);
  EXPECT_EQ(t.app().context().theme_mode.load(), 0);
  EXPECT_FALSE(t.app().context().language_preference.get().has_value());
  EXPECT_TRUE(t.app().state<files::FilesState>()->folders.get().empty());
}

// cache_rev " 2\n" is taken as revision 2 despite the spaces and newline: nothing is cleared, no
// restore is pending and the file is left as written. A device id already on disk is used as it
// is.
TEST(Setup, SecondStartClearsNothingAndKeepsTheDeviceId) {
  testing::TestApp t;
  write_test_file(t.local_file("cache_rev"), " 2\n");
  write_test_file(t.local_file("device_id"), "kept-id");
  ASSERT_TRUE(start(t));
  EXPECT_EQ(t.platform().headless_windows().window("main")->cleared_data, 0);
  EXPECT_FALSE(t.app().state<remote::RemoteState>()->restore_pending.load());
  EXPECT_EQ(t.app().state<remote::RemoteState>()->device_id, "kept-id");
  EXPECT_EQ(read_test_file(t.local_file("cache_rev")), " 2\n");
}

TEST(Setup, ReadsStoredStateIntoTheRecords) {
  testing::TestApp t;
  // Stored values: shortcut "Alt+Space" with geo false, zoom 1.5, theme "dark" with a newline
  // (read as theme_mode 2) and account language "es".
  write_test_file(t.roaming_file("settings.json"), R"({"shortcut":"Alt+Space","geo":false})");
  write_test_file(t.local_file("zoom"), "1.5");
  write_test_file(t.local_file("theme"), "dark\n");
  write_test_file(t.local_file("account_lang"), "es");
  testing::TempDir folder;
  // The first entry is the temp folder written with "/./" and a trailing slash; it must come back
  // as the plain folder path. The second entry does not exist.
  write_test_file(t.local_file("authorized_folders.json"),
                  "[\"" + folder.path() + "/./\", \"/no/such/folder\"]");
  ASSERT_TRUE(start(t));
  EXPECT_EQ(t.app().state<AppState>()->settings.get(), (Settings{"Alt+Space", false}));
  EXPECT_EQ(t.app().state<webview::WebViewState>()->zoom_factor.get(), 1.5);
  EXPECT_EQ(t.app().context().theme_mode.load(), 2);
  EXPECT_EQ(t.app().context().language_preference.get(), "es");
  // Folders that no longer resolve are dropped in memory; the file stays as it was.
  EXPECT_EQ(t.app().state<files::FilesState>()->folders.get(),
            std::vector<std::string>{folder.path()});
  EXPECT_NE(read_test_file(t.local_file("authorized_folders.json")).find("/no/such/folder"),
            std::string::npos);
  // Only the stored shortcut is registered; the default one is not registered as well.
  EXPECT_EQ(t.platform().headless_shortcuts().registered(), std::set<std::string>{"Alt+Space"});
  // The tray menu is in the stored language.
  EXPECT_EQ(t.platform().headless_tray().spec()->menu.entries.front().label, "Abrir MIRVAL");
}

TEST(Setup, RegistersTheIdentityAndTheLinkScheme) {
  testing::TestApp t;
  ASSERT_TRUE(start(t));
  const std::string key = "Software\\Classes\\AppUserModelId\\com.mirval.app";
  // Exactly three values under the app id key, in this order: display name, the path of the
  // icon.png setup wrote, and the background colour.
  EXPECT_EQ(t.platform().recorder.calls_starting("registry.set_string"),
            (std::vector<std::string>{
                "registry.set_string " + key + " DisplayName=MIRVAL",
                "registry.set_string " + key + " IconUri=" + t.local_file("icon.png"),
                "registry.set_string " + key + " IconBackgroundColor=FF0A1628"}));
  EXPECT_EQ(t.platform().recorder.calls_starting("identity."),
            std::vector<std::string>{"identity.set_app_user_model_id com.mirval.app"});
  EXPECT_EQ(t.platform().recorder.calls_starting("deep_links."),
            std::vector<std::string>{"deep_links.register mirval"});
}

TEST(Setup, UnwritableRegistryKeyWritesNoValuesAndStartUpGoesOn) {
  testing::TestApp t;
  // Failing registry.create_key stops any set_string from being tried, yet start-up still gets as
  // far as creating the tray.
  t.platform().recorder.fail("registry.create_key", "access denied");
  ASSERT_TRUE(start(t));
  EXPECT_TRUE(t.platform().recorder.calls_starting("registry.set_string").empty());
  EXPECT_TRUE(t.platform().headless_tray().created());
}

TEST(Setup, ShortcutHeldElsewhereShowsOneNoticeAndGoesOn) {
  testing::TestApp t;
  // With no stored settings, Ctrl+Shift+Space is the shortcut setup registers; another program
  // holding it gives one notice and start-up still creates the tray.
  t.platform().headless_shortcuts().hold_elsewhere("Ctrl+Shift+Space");
  ASSERT_TRUE(start(t));
  EXPECT_EQ(t.platform().recorder.calls_starting("notices.show"),
            std::vector<std::string>{"notices.show MIRVAL|Another app already uses this shortcut. "
                                     "Pick another one from the tray icon."});
  EXPECT_TRUE(t.platform().headless_tray().created());
}

// A desktop that has not answered the registration yet keeps setup from nothing: setup returns
// and the conflict notice comes with the answer.
TEST(Setup, ConflictNoticeComesWhenTheDesktopAnswers) {
  testing::TestApp t;
  auto& shortcuts = t.platform().headless_shortcuts();
  shortcuts.hold_elsewhere("Ctrl+Shift+Space");
  // hold_answers keeps the desktop's answer back, so start returns first with no notice;
  // answer_held delivers it and only then is the notice shown.
  shortcuts.hold_answers();
  ASSERT_TRUE(start(t));
  EXPECT_TRUE(t.platform().headless_tray().created());
  EXPECT_TRUE(t.platform().recorder.calls_starting("notices.show").empty());
  shortcuts.answer_held();
  EXPECT_EQ(t.platform().recorder.calls_starting("notices.show"),
            std::vector<std::string>{"notices.show MIRVAL|Another app already uses this shortcut. "
                                     "Pick another one from the tray icon."});
}

// Each refusal at start-up is told as what it is; a desktop without global shortcuts is told
// once, and the tray's shortcut choices go grey there.
struct StartRefusalCase {
  // Row name, used as the test name.
  const char* name;
  platform::ShortcutOutcome outcome;
  // The notice text expected for that outcome.
  const char* notice;
  // Whether the tray's shortcut choices stay enabled after the refusal.
  bool choices_enabled;
};

class SetupShortcutRefusal : public ::testing::TestWithParam<StartRefusalCase> {};

TEST_P(SetupShortcutRefusal, ToldAsWhatItIs) {
  const auto& c = GetParam();
  testing::TestApp t;
  auto& shortcuts = t.platform().headless_shortcuts();
  // NotOffered is set for the whole desktop; the other outcomes are set per shortcut, on both
  // choices, so the retry from the tray meets the same refusal.
  if (c.outcome == platform::ShortcutOutcome::NotOffered)
    shortcuts.set_not_offered();
  else
    for (const char* choice : {"Ctrl+Shift+Space", "Alt+Space"})
      shortcuts.refuse(choice, c.outcome);
  ASSERT_TRUE(start(t));
  EXPECT_EQ(t.platform().recorder.calls_starting("notices.show"),
            std::vector<std::string>{std::string("notices.show MIRVAL|") + c.notice});
  // The next registration's refusal of the same kind.
  t.platform().headless_tray().click("sc:1");
  const std::size_t told = c.outcome == platform::ShortcutOutcome::NotOffered ? 1 : 2;
  EXPECT_EQ(t.platform().recorder.calls_starting("notices.show").size(), told);
  const auto spec = t.platform().headless_tray().spec();
  ASSERT_TRUE(spec);
  // Every child entry of every tray menu entry is checked.
  for (const auto& entry : spec->menu.entries)
    for (const auto& choice : entry.children) EXPECT_EQ(choice.enabled, c.choices_enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupShortcutRefusal,
    ::testing::Values(
        StartRefusalCase{"Declined", platform::ShortcutOutcome::Declined,
                         "The desktop did not set up this shortcut, so the old one stays. Pick "
                         "one again from the tray icon to retry.",
                         true},
        StartRefusalCase{"Failed", platform::ShortcutOutcome::Failed,
                         "The desktop did not set up this shortcut, so the old one stays. Pick "
                         "one again from the tray icon to retry.",
                         true},
        StartRefusalCase{"NotOffered", platform::ShortcutOutcome::NotOffered,
                         "This desktop does not offer global shortcuts to apps, so the keyboard "
                         "shortcut does not work here.",
                         false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Setup, EmptyShortcutRegistersNothing) {
  testing::TestApp t;
  // An empty stored shortcut means no register call is made and so no refusal notice can come.
  write_test_file(t.roaming_file("settings.json"), R"({"shortcut":""})");
  ASSERT_TRUE(start(t));
  EXPECT_TRUE(t.platform().recorder.calls_starting("shortcuts.register").empty());
  EXPECT_TRUE(t.platform().recorder.calls_starting("notices.show").empty());
}

TEST(Setup, BackgroundLoopsWaitForTheStartGate) {
  testing::TestApp t;
  ASSERT_TRUE(start(t));
  // No worker threads run yet after setup, because the background loops wait for the start gate to
  // open.
  EXPECT_EQ(t.runtime().worker_count(), 0u);
  // The jump list is posted to the UI thread and runs only after setup.
  EXPECT_GE(t.platform().loop().pending(), 1u);
}

// Failures that end start-up: setup reports them, and run turns them into the fatal text.
TEST(Setup, MainWindowTrayMenuOrTrayIconFailureEndsSetup) {
  // Each of the three operations is failed in its own TestApp; setup must fail with that
  // operation's message as the error.
  for (const char* operation : {"windows.build", "menus.create", "tray.create"}) {
    SCOPED_TRACE(operation);
    testing::TestApp t;
    t.platform().recorder.fail(operation, "no display");
    auto r = start(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "no display");
  }
}

TEST(Run, SetupFailureEndsTheProcessWithItsText) {
  // CatchFatal turns the fatal exit into a FatalExit exception, so the test can read the text; run
  // puts "error while running MIRVAL: " before setup's error.
  testing::CatchFatal catch_fatal;
  testing::TempDir dir;
  platform::headless::HeadlessPlatform platform;
  // Both folders point into the temp dir, so run touches nothing outside the test.
  platform.headless_folders().roaming = dir.file("roaming");
  platform.headless_folders().local = dir.file("local");
  platform.recorder.fail("tray.create", "no tray host");
  try {
    (void)run(platform, {"mirval"}, "/");
    FAIL() << "expected a fatal exit";
  } catch (const testing::FatalExit& e) {
    EXPECT_EQ(e.message, "error while running MIRVAL: no tray host");
  }
}

TEST(Run, SecondLaunchHandsOverAndEndsWithoutSetup) {
  // Both platforms share one InstanceBus, so the second one's acquire finds the first one. The
  // first registers a callback that records the handed-over arguments and working directory.
  auto bus = std::make_shared<platform::headless::InstanceBus>();
  testing::TempDir dir;
  platform::headless::HeadlessPlatform first(bus);
  std::vector<std::string> handed;
  std::string handed_cwd;
  ASSERT_TRUE(first.single_instance->acquire(
      {"mirval"}, "/", [&](const std::vector<std::string>& args, const std::string& cwd) {
        handed = args;
        handed_cwd = cwd;
      }));

  platform::headless::HeadlessPlatform second(bus);
  second.headless_folders().local = dir.file("local");
  // The second launch ends with 0 without building a window or creating its local folder.
  EXPECT_EQ(run(second, {"mirval", "mirval://x"}, "/home/u"), 0);
  EXPECT_TRUE(second.recorder.calls_starting("windows.build").empty());
  EXPECT_FALSE(path_exists(dir.file("local")));
  // The hand-over reaches the first instance only when its loop is pumped.
  first.loop().pump();
  EXPECT_EQ(handed, (std::vector<std::string>{"mirval", "mirval://x"}));
  EXPECT_EQ(handed_cwd, "/home/u");
}

// A launch that cannot tell whether another instance runs (its hand-over timed out, its
// instance folder was refused) never becomes a second running instance.
TEST(Run, FailedHandOverEndsNonZeroWithoutSetup) {
  testing::TempDir dir;
  platform::headless::HeadlessPlatform platform;
  platform.headless_folders().roaming = dir.file("roaming");
  platform.headless_folders().local = dir.file("local");
  platform.recorder.fail("single_instance.acquire", "the running instance did not answer");
  // A failed acquire ends run with 1 before setup: no window, no tray, neither folder created.
  EXPECT_EQ(run(platform, {"mirval"}, "/"), 1);
  EXPECT_TRUE(platform.recorder.calls_starting("windows.build").empty());
  EXPECT_TRUE(platform.recorder.calls_starting("tray.create").empty());
  EXPECT_FALSE(path_exists(dir.file("local")));
  EXPECT_FALSE(path_exists(dir.file("roaming")));
}

TEST(Run, MinimizedFlagIsOneWholeCaseSensitiveArgument) {
  struct Case {
    std::vector<std::string> args;
    bool want;
  };
  // Only an argument equal to "--minimized" counts, in any position, the first one included; case,
  // a value suffix or a leading space each make it not match.
  const Case cases[] = {
      {{"mirval"}, false},
      {{"mirval", "--minimized"}, true},
      {{"--minimized"}, true},  // the program path counts too
      {{"mirval", "--goto", "x", "--minimized"}, true},
      {{"mirval", "--Minimized"}, false},
      {{"mirval", "--minimized=1"}, false},
      {{"mirval", " --minimized"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_minimized_flag(c.args), c.want);
}

// The window-state service shows and focuses the main window after a hidden build unless its
// saved state says hidden; one that stays hidden waits minimised while no tray icon shows.
TEST(Setup, MinimizedMatrix) {
  struct Case {
    const char* name;
    StartMode mode;
    // Left without a value, no window-state file is written.
    std::optional<bool> saved_visible;  // none: nothing saved
    bool want_visible;
    bool tray_shown = true;
    bool want_minimized = false;
  };
  // Normal always ends shown and focused. Minimized builds the window hidden and shows it unless
  // the saved state says hidden. Kept hidden with no tray shown, the window is made visible but
  // minimised, so it can still be found.
  const Case cases[] = {
      {"normal_nothing_saved", StartMode::Normal, std::nullopt, true},
      {"normal_saved_visible", StartMode::Normal, true, true},
      {"normal_saved_hidden", StartMode::Normal, false, true},
      {"minimized_nothing_saved", StartMode::Minimized, std::nullopt, true},
      {"minimized_saved_visible", StartMode::Minimized, true, true},
      {"minimized_saved_hidden", StartMode::Minimized, false, false},
      {"minimized_saved_hidden_no_tray", StartMode::Minimized, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestApp t;
    if (c.saved_visible) {
      // A saved state with x 10, width 900 and the row's visible value; the geometry checks below
      // confirm it is applied.
      write_test_file(t.roaming_file(".window-state.json"),
                      std::string(R"({"main":{"x":10,"y":20,"width":900,"height":700,)") +
                          R"("maximized":false,"decorations":true,"fullscreen":false,"visible":)" +
                          (*c.saved_visible ? "true" : "false") + "}}");
    }
    t.platform().headless_tray().set_shown(c.tray_shown);
    ASSERT_TRUE(start(t, c.mode));
    // Exactly one build of the main window, hidden for Minimized starts and shown for Normal ones.
    EXPECT_EQ(t.platform().recorder.calls_starting("windows.build"),
              std::vector<std::string>{std::string("windows.build main ") +
                                       t.platform().headless_windows().window("main")->spec.url +
                                       (c.mode == StartMode::Minimized ? " hidden" : " shown")});
    EXPECT_EQ(t.platform().headless_windows().is_visible("main"), c.want_visible);
    EXPECT_EQ(t.platform().headless_windows().window("main")->minimized, c.want_minimized);
    EXPECT_EQ(t.platform().headless_windows().window("main")->focused,
              c.want_visible && !c.want_minimized);
    if (c.saved_visible) {
      auto g = t.platform().headless_windows().geometry("main");
      EXPECT_EQ(g->x, 10);
      EXPECT_EQ(g->width, 900);
    }
  }
}

// Closing hides the main window; exit_app(0) plus a pump ends the loop with code 0 and saves the
// window as hidden, with a width of 1100.
TEST(WindowState, ClosingAndExitSaveTheAspects) {
  testing::TestApp t;
  ASSERT_TRUE(start(t));
  // Closing the main window hides it; at exit the hidden state is saved.
  EXPECT_TRUE(
      t.platform().headless_windows().emit("main", platform::WindowEventKind::CloseRequested));
  EXPECT_FALSE(t.platform().headless_windows().is_visible("main"));
  webview::exit_app(t.app(), 0);
  t.pump();
  EXPECT_EQ(t.platform().loop().exit_code(), 0);
  // A separate service reading the same file shows what actually reached the disk.
  webview::WindowStateService reread(*t.platform().windows, t.roaming_file(".window-state.json"));
  ASSERT_TRUE(reread.saved("main").has_value());
  EXPECT_FALSE(reread.saved("main")->visible);
  EXPECT_EQ(reread.saved("main")->width, 1100);
}

// Closing to the tray is saved as hidden at once, so a start after an end that saves nothing
// more (a crash, a kill) keeps a "--minimized" start in the tray.
TEST(WindowState, ClosingToTheTraySavesTheWindowHidden) {
  // No exit here: the hidden state must already be on disk right after the close.
  testing::TestApp t;
  ASSERT_TRUE(start(t));
  EXPECT_TRUE(
      t.platform().headless_windows().emit("main", platform::WindowEventKind::CloseRequested));
  webview::WindowStateService reread(*t.platform().windows, t.roaming_file(".window-state.json"));
  ASSERT_TRUE(reread.saved("main").has_value());
  EXPECT_FALSE(reread.saved("main")->visible);
}

// The desktop asking the program to end (a termination signal, the session ending) ends it
// through the same path as the tray's quit: the window state is saved and the code is 0.
TEST(Run, EndRequestOfTheDesktopSavesAndExitsWithZero) {
  testing::TestApp t;
  ASSERT_TRUE(start(t));
  ASSERT_TRUE(
      t.platform().windows->set_geometry("main", {5, 6, 800, 600, false, true, true, false}));
  // The desktop's end request goes through the same path as the tray's quit; the pump runs it, the
  // code is 0 and the state is saved.
  t.platform().loop().request_end();
  t.pump();
  EXPECT_EQ(t.platform().loop().exit_code(), 0);
  webview::WindowStateService reread(*t.platform().windows, t.roaming_file(".window-state.json"));
  ASSERT_TRUE(reread.saved("main").has_value());
  EXPECT_EQ(reread.saved("main")->width, 800);
  EXPECT_EQ(reread.saved("main")->x, 5);
}

}  // namespace
}  // namespace mirval
