/*
 * Checks how windows are described and opened, role by role. A parameterized table pins the full
 * spec that `app_window_spec` builds for each `WindowRole`: size, flags, theme, background, user
 * agent, init scripts, handlers and web-view settings. Separate tests cover the init script texts,
 * `create_app_window` (hidden builds, build failures, stored zoom, calls from a worker thread),
 * the settings and new-window openers, and how the stored theme file and theme byte are read. The
 * last test opens every kind of window and checks that each one gets back the geometry saved for
 * its label. Each case makes its own `ShellApp`, so no files or state carry over between cases.
 */
#include "webview/app_windows.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <thread>

#include "common/url.h"
#include "config/service_config.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "remote/device_limit.h"
#include "remote/social_login.h"
#include "remote/step_approval.h"
#include "scripts/page_script.h"
#include "support/shell_app.h"
#include "update/update_window.h"
#include "webview/service_shims.h"
#include "webview/theme.h"
#include "webview/web_view_state.h"
#include "webview/window_state.h"

namespace mirval::webview {
namespace {

using platform::Visibility;
using platform::WindowTheme;

// One row of the window table: the role and the label and URL passed in, then what the built spec
// must hold for that role.
struct TableCase {
  const char* name;
  WindowRole role;
  const char* label;
  const char* url;
  int width, height, min_width, min_height;
  bool resizable;
  bool on_top;
  // True when the window takes its theme from the stored theme file (Dark in this test), false
  // when it stays on WindowTheme::System whatever the file says.
  bool stored_theme;
  // The row's scripts after the two every window gets: "v" version, "l" language, "p" page.
  const char* scripts;
  // True when the window gets the navigation, load-failure, download, page-fullscreen and
  // title-icon-menu handlers; the context-menu handler is expected on every row regardless.
  bool app_window;
  // True when the spec carries the program's own product token for the user agent.
  bool user_agent_rule;
};

class WindowTable : public ::testing::TestWithParam<TableCase> {};

// The theme file says "dark" and the theme byte is 2, so every row should get the dark background;
// only rows with stored_theme should also take the Dark window theme.
TEST_P(WindowTable, BuildsTheRow) {
  const auto& c = GetParam();
  testing::ShellApp t;
  testing::write_test_file(t.local_file("theme"), "dark");
  t.app().context().theme_mode.store(2);
  auto spec = app_window_spec(t.app(), c.role, c.label, c.url, Visibility::Shown);

  EXPECT_EQ(spec.label, c.label);
  EXPECT_EQ(spec.url, c.url);
  EXPECT_EQ(spec.title, "MIRVAL");
  EXPECT_EQ(spec.width, c.width);
  EXPECT_EQ(spec.height, c.height);
  EXPECT_EQ(spec.min_width, c.min_width);
  EXPECT_EQ(spec.min_height, c.min_height);
  EXPECT_EQ(spec.resizable, c.resizable);
  EXPECT_EQ(spec.always_on_top, c.on_top);
  EXPECT_TRUE(spec.center);
  EXPECT_EQ(spec.theme, c.stored_theme ? WindowTheme::Dark : WindowTheme::System);
  EXPECT_EQ(spec.background, (platform::Rgba{32, 32, 32, 255}));
  EXPECT_EQ(spec.icon_png, std::string(app_icon()));
  // The windows of the row's rule carry the program's token after the engine's user agent; the
  // others keep the engine's as it is.
  if (c.user_agent_rule)
    EXPECT_EQ(spec.user_agent_product, (platform::UserAgentProduct{"MirvalDesktop", "1.2.53"}));
  else
    EXPECT_FALSE(spec.user_agent_product);

  // The two scripts every window gets come first, in this order: service addresses, then the
  // service shims.
  std::vector<std::string> want = {service_addresses_init_script(t.app()),
                                   std::string(service_shims_script())};
  // Walks the row's letters in order: "vlp" appends the version, language and page scripts, "l"
  // appends only the language script, and any other letter adds nothing.
  for (const char* s = c.scripts; *s; ++s) {
    if (*s == 'v') want.push_back(version_init_script("1.2.53"));
    if (*s == 'l') want.push_back(lang_region_init_script(t.app()));
    if (*s == 'p') want.emplace_back(scripts::page_script());
  }
  EXPECT_EQ(spec.init_scripts, want);

  EXPECT_TRUE(spec.handlers.context_menu);
  EXPECT_EQ(spec.handlers.navigation, c.app_window);
  EXPECT_EQ(spec.handlers.load_failures, c.app_window);
  EXPECT_EQ(spec.handlers.downloads, c.app_window);
  EXPECT_EQ(spec.handlers.page_fullscreen, c.app_window);
  EXPECT_EQ(spec.handlers.title_icon_menu, c.app_window);
  // The same web-view settings for every window.
  EXPECT_TRUE(spec.settings.autoplay_without_gesture);
  EXPECT_FALSE(spec.settings.throttle_background_timers);
  EXPECT_FALSE(spec.settings.zoom_gestures);
  EXPECT_FALSE(spec.settings.swipe_navigation);
  EXPECT_FALSE(spec.settings.engine_shortcuts);
  EXPECT_FALSE(spec.settings.status_bar);
}

// The origin that relative first-page names resolve against.
constexpr const char* LOCAL = "mirval-local://app.mirval-local.invalid/";

// Only Main and Extra get the version script and the page handlers. The Update and Approval rows
// are fixed size, with minimums of 0, not resizable, and always on top. Pair loads an outside
// sign-in page with only the page script and keeps the user-agent token.
INSTANTIATE_TEST_SUITE_P(
    Rows, WindowTable,
    ::testing::Values(TableCase{"Main", WindowRole::Main, "main",
                                "mirval-local://app.mirval-local.invalid/index.html", 1100, 780,
                                420, 560, true, false, true, "vlp", true, true},
                      TableCase{"Extra", WindowRole::Extra, "win-2",
                                "https://app.mirval.example/chat/en/dashboard", 1100, 780, 420, 560,
                                true, false, true, "vlp", true, true},
                      TableCase{"Settings", WindowRole::Settings, "settings",
                                "mirval-local://app.mirval-local.invalid/settings.html", 560, 640,
                                420, 420, true, false, true, "l", false, false},
                      TableCase{"Update", WindowRole::Update, "update",
                                "mirval-local://app.mirval-local.invalid/update.html", 460, 360, 0,
                                0, false, true, false, "l", false, false},
                      TableCase{"Limit", WindowRole::Limit, "limit",
                                "mirval-local://app.mirval-local.invalid/limit.html", 500, 600, 400,
                                420, true, false, false, "l", false, false},
                      TableCase{"Approval", WindowRole::Approval, "approval",
                                "mirval-local://app.mirval-local.invalid/approval.html", 460, 320,
                                0, 0, false, true, false, "l", false, false},
                      TableCase{"Pair", WindowRole::Pair, "pair",
                                "https://appleid.apple.example/auth", 480, 660, 360, 480, true,
                                true, false, "p", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each local row names its first page. `first_page_url` prefixes a bare name with LOCAL; an
// absolute URL comes back with its host lowercased and an empty path turned into "/".
TEST(WindowTable, FirstPagesOfTheLocalRows) {
  EXPECT_EQ(window_row(WindowRole::Main).first_page, "index.html");
  EXPECT_EQ(window_row(WindowRole::Settings).first_page, "settings.html");
  EXPECT_EQ(window_row(WindowRole::Update).first_page, "update.html");
  EXPECT_EQ(window_row(WindowRole::Limit).first_page, "limit.html");
  EXPECT_EQ(window_row(WindowRole::Approval).first_page, "approval.html");
  EXPECT_EQ(first_page_url("index.html"), std::string(LOCAL) + "index.html");
  EXPECT_EQ(first_page_url("https://APP.mirval.example"), "https://app.mirval.example/");
}

// With the locale set to pt-BR for both languages and region, the language script is expected to
// report "br" and the region "pt-BR".
TEST(InitScripts, TextsThePageSees) {
  testing::ShellApp t;
  t.platform().headless_locale().languages = std::vector<std::string>{"pt-BR"};
  t.platform().headless_locale().region = std::string("pt-BR");
  EXPECT_EQ(version_init_script("1.2.53"), "window.__MIR_APP_VERSION__=\"1.2.53\";");
  // Data goes in as JSON: quotes, backslashes and line separators cannot end the literal.
  EXPECT_EQ(version_init_script("1\"\\\u2028"), "window.__MIR_APP_VERSION__=\"1\\\"\\\\\\u2028\";");
  EXPECT_EQ(lang_region_init_script(t.app()),
            "window.__MIR_LANG__=\"br\";window.__MIR_REGION__=\"pt-BR\";");
  // The service addresses are written into the page as one JSON object; the sign-in hosts list
  // keeps the order the test expects.
  EXPECT_EQ(
      service_addresses_init_script(t.app()),
      "window.__MIR_SERVICE__={\"help_origin\":\"https://help.mirval.example\","
      "\"service_domain\":\"mirval.example\",\"sign_in_hosts\":["
      "\"accounts.google.example\",\"accounts.youtube.example\",\"appleid.apple.example\","
      "\"login.microsoftonline.example\",\"login.live.example\",\"login.microsoft.example\","
      "\"account.live.example\"],\"signin_origin\":\"https://auth.mirval.example\","
      "\"web_origin\":\"https://app.mirval.example\",\"website\":\"https://mirval.example\"};");
  EXPECT_FALSE(page_script_text().empty());
}

TEST(CreateAppWindow, MainWindowOnTheStartPage) {
  testing::ShellApp t;
  ASSERT_TRUE(create_app_window(t.app(), "main", "index.html", Visibility::Shown));
  auto w = t.platform().headless_windows().window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, std::string(LOCAL) + "index.html");
  // Main has the two common scripts plus version, language and page, five in all; index 2 is the
  // version script because it comes straight after the two common ones.
  EXPECT_EQ(w->spec.init_scripts.size(), 5u);
  EXPECT_EQ(w->spec.init_scripts[2], version_init_script("1.2.53"));
  EXPECT_TRUE(w->geometry.visible);
}

TEST(CreateAppWindow, MinimizedBuildsHiddenWithAllScripts) {
  testing::ShellApp t;
  ASSERT_TRUE(create_app_window(t.app(), "main", "index.html", Visibility::Hidden));
  // A hidden build still goes through exactly one build call; the recorded line ends with
  // "hidden", and the spec still holds all five scripts.
  auto built = t.calls("windows.build");
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0], "windows.build main " + std::string(LOCAL) + "index.html hidden");
  EXPECT_EQ(t.platform().headless_windows().window("main")->spec.init_scripts.size(), 5u);
}

TEST(CreateAppWindow, BuildFailureIsReported) {
  testing::ShellApp t;
  t.platform().recorder.fail("windows.build", "no display");
  auto got = create_app_window(t.app(), "main", "index.html", Visibility::Shown);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "no display");
}

struct ZoomCase {
  const char* name;
  double stored;
  bool applied;
};

// A stored zoom within a small tolerance of 1.0 (1.0005 here) leads to no set_zoom call and leaves
// the window at 1.0. Values further off, larger or smaller, are applied once and become the
// window's zoom.
TEST(CreateAppWindow, StoredZoomBeyondTheTolerance) {
  const ZoomCase cases[] = {{"Default", 1.0, false},
                            {"WithinTolerance", 1.0005, false},
                            {"Step", 1.1, true},
                            {"Smaller", 0.5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShellApp t;
    t.app().state<webview::WebViewState>()->zoom_factor.set(c.stored);
    ASSERT_TRUE(
        create_app_window(t.app(), "win-3", "https://app.mirval.example/", Visibility::Shown));
    EXPECT_EQ(t.calls("windows.set_zoom").size(), c.applied ? 1u : 0u);
    EXPECT_EQ(t.platform().headless_windows().window("win-3")->zoom, c.applied ? c.stored : 1.0);
  }
}

// A failing set_zoom call does not make creating the window fail.
TEST(CreateAppWindow, FailingZoomIsIgnored) {
  testing::ShellApp t;
  t.app().state<webview::WebViewState>()->zoom_factor.set(1.25);
  t.platform().recorder.fail("windows.set_zoom", "no");
  EXPECT_TRUE(create_app_window(t.app(), "main", "index.html", Visibility::Shown));
}

TEST(CreateAppWindow, OffTheUiThreadTheBuildRunsThereAndIsWaitedFor) {
  testing::ShellApp t;
  // Starts as an error, so a success after the join can only come from the worker's own call.
  Result<void> got = Error("not run");
  // Called from a thread that is not the UI thread, the build is queued on the UI loop and the
  // call blocks until the UI loop has run it. The main thread waits for the queued task and checks
  // that the window does not exist yet; it appears only after pump.
  std::thread worker([&] {
    got = create_app_window(t.app(), "win-2", "https://app.mirval.example/", Visibility::Shown);
  });
  // The worker waits until the UI queue runs the build.
  while (t.platform().loop().pending() == 0) std::this_thread::yield();
  EXPECT_FALSE(t.platform().windows->exists("win-2"));
  t.pump();
  worker.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(t.platform().windows->exists("win-2"));
}

// A relative or empty URL opens nothing. An absolute one opens a window labelled "win-" plus the
// given number. Reusing number 4 fails on the label already in use, and that failure is dropped
// without a second window.
TEST(OpenNewWindow, OnlyAbsoluteUrlsOpen) {
  testing::ShellApp t;
  open_new_window(t.app(), "chat/en/dashboard", 2);
  open_new_window(t.app(), "", 3);
  EXPECT_TRUE(t.calls("windows.build").empty());
  open_new_window(t.app(), "https://app.mirval.example/chat/en/dashboard", 4);
  EXPECT_EQ(t.platform().windows->labels(), std::vector<std::string>{"win-4"});
  EXPECT_EQ(*t.platform().windows->current_url("win-4"),
            "https://app.mirval.example/chat/en/dashboard");
  // A label in use: the failure is dropped.
  open_new_window(t.app(), "https://app.mirval.example/", 4);
  EXPECT_EQ(t.platform().windows->labels().size(), 1u);
}

// The first call builds the settings window. After it is hidden and the recorder is cleared, a
// second call builds nothing and only unminimizes, shows and focuses the window, in that order.
TEST(OpenSettingsWindow, BuildsOnceThenBringsItForward) {
  testing::ShellApp t;
  open_settings_window(t.app());
  auto w = t.platform().headless_windows().window("settings");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->spec.width, 560);
  EXPECT_EQ(w->url, std::string(LOCAL) + "settings.html");
  ASSERT_TRUE(t.platform().windows->hide("settings"));
  t.platform().recorder.clear();
  open_settings_window(t.app());
  EXPECT_EQ(t.platform().recorder.calls(),
            (std::vector<std::string>{"windows.unminimize settings", "windows.show settings",
                                      "windows.focus settings"}));
  EXPECT_TRUE(t.platform().windows->is_visible("settings"));
}

TEST(OpenSettingsWindow, FailuresAreDropped) {
  testing::ShellApp t;
  t.platform().recorder.fail("windows.build", "no display");
  open_settings_window(t.app());
  EXPECT_FALSE(t.platform().windows->exists("settings"));
}

struct ThemeCase {
  const char* name;
  const char* file;  // nullptr: no file
  std::optional<Theme> want;
};

// The file's word is trimmed of surrounding blanks and must be exactly lowercase "dark" or
// "light". Anything else, including a capital, an empty file, another word, bytes that are not
// UTF-8 or no file, gives no stored theme.
TEST(StoredTheme, ReadsTheTrimmedWord) {
  const ThemeCase cases[] = {
      {"Dark", "dark", Theme::Dark},
      {"LightWithBlanks", " light\n", Theme::Light},
      {"DarkWithLeadingBlankAndLineBreak", " dark\n", Theme::Dark},
      {"CapitalFollowsTheSystem", "Dark", std::nullopt},
      {"EmptyFollowsTheSystem", "", std::nullopt},
      {"OtherWord", "auto", std::nullopt},
      {"NotUtf8", "\xFF", std::nullopt},
      {"Missing", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShellApp t;
    if (c.file) testing::write_test_file(t.local_file("theme"), c.file);
    EXPECT_EQ(stored_theme(t.app()), c.want);
  }
}

struct BackgroundCase {
  const char* name;
  std::uint8_t mode;
  bool system_dark;
  platform::Rgba want;
};

// As these cases trace it, theme byte 1 gives white even over a dark system, 2 gives the dark
// grey, and 0 follows the system's dark setting.
TEST(WindowBackground, FollowsTheThemeByte) {
  const platform::Rgba white{255, 255, 255, 255}, dark{32, 32, 32, 255};
  const BackgroundCase cases[] = {{"LightOverDarkSystem", 1, true, white},
                                  {"Dark", 2, false, dark},
                                  {"SystemDark", 0, true, dark},
                                  {"SystemLight", 0, false, white}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShellApp t;
    t.app().context().theme_mode.store(c.mode);
    t.platform().headless_appearance().set_system_dark(c.system_dark);
    EXPECT_EQ(window_background_color(t.app()), c.want);
  }
}

// With no theme file the system's dark setting decides; a file saying "light" overrides it.
// `set_app_dark_mode` with Light records "light", and with no theme it records "system".
TEST(Theme, EffectiveDarkModeAndTheMenusLook) {
  testing::ShellApp t;
  t.platform().headless_appearance().set_system_dark(true);
  EXPECT_TRUE(effective_dark_mode(t.app()));
  testing::write_test_file(t.local_file("theme"), "light");
  EXPECT_FALSE(effective_dark_mode(t.app()));
  set_app_dark_mode(t.app(), stored_theme(t.app()));
  set_app_dark_mode(t.app(), std::nullopt);
  EXPECT_EQ(t.calls("appearance."), (std::vector<std::string>{"appearance.set_app_theme light",
                                                              "appearance.set_app_theme system"}));
}

// The theme file is read again at each build: win-2, built before the file exists, follows the
// system, and win-3, built after "light" is written, is light.
TEST(Theme, ReadAtEveryWindowBuild) {
  testing::ShellApp t;
  ASSERT_TRUE(
      create_app_window(t.app(), "win-2", "https://app.mirval.example/", Visibility::Shown));
  testing::write_test_file(t.local_file("theme"), "light");
  ASSERT_TRUE(
      create_app_window(t.app(), "win-3", "https://app.mirval.example/", Visibility::Shown));
  EXPECT_EQ(t.platform().headless_windows().window("win-2")->theme, WindowTheme::System);
  EXPECT_EQ(t.platform().headless_windows().window("win-3")->theme, WindowTheme::Light);
}

// Every window is made through the one path that restores what was saved for its label; none
// is left out.
TEST(AppWindows, EveryWindowRestoresItsSavedState) {
  // A label and the call that opens that label's window through its own public opener.
  struct Case {
    const char* label;
    std::function<void(App&)> open;
  };
  const Case cases[] = {
      {"main",
       [](App& app) { (void)create_app_window(app, "main", "index.html", Visibility::Shown); }},
      {"settings", [](App& app) { open_settings_window(app); }},
      {"update", [](App& app) { update::open_update_window(app); }},
      {"limit", [](App& app) { remote::open_limit_window(app); }},
      {"approval", [](App& app) { remote::open_approval_window(app); }},
      {"pair", [](App& app) { remote::open_pair_window(app, "https://appleid.example/auth"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ShellApp t;
    const std::string file = t.roaming_file(".window-state.json");
    // Builds the saved state as one JSON object keyed by the case's label, for example
    // {"main":{"x":33,"y":44,...}}.
    testing::write_test_file(file, std::string("{\"") + c.label +
                                       R"(":{"x":33,"y":44,"width":640,"height":480,)"
                                       R"("maximized":false,"visible":true,"decorations":true,)"
                                       R"("fullscreen":false}})");
    // The window state service has to be registered before the window opens, so the opener can
    // find it and restore the saved geometry.
    t.app().manage(std::make_shared<WindowStateService>(*t.platform().windows, file));
    c.open(t.app());
    // Runs any queued UI work before the geometry is read.
    t.pump();
    auto g = t.platform().headless_windows().geometry(c.label);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->x, 33);
    EXPECT_EQ(g->y, 44);
    EXPECT_EQ(g->width, 640);
    EXPECT_EQ(g->height, 480);
  }
}

}  // namespace
}  // namespace mirval::webview
