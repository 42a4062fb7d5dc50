/*
 * Tests the handlers that install_web_view_handlers attaches to the headless platform's web-view
 * events. These cover the edit context menu from a right-click, the choice of offline page after a
 * failed load, the save dialog for downloads, and page full screen. The pure functions
 * edit_context_menu and offline_kind are checked with tables. The Handlers fixture installs the
 * handlers, opens a main window and clears the recorder, so each test sees only its own calls.
 * Menu popups and save dialogs are posted rather than run inside the engine's callback, so tests
 * call t.pump() before looking for them.
 */
#include "webview/web_view_handlers.h"

#include <gtest/gtest.h>

#include "core/ui_language.h"
#include "platform/platform.h"
#include "support/shell_app.h"
#include "webview/app_windows.h"
#include "webview/web_view_state.h"

namespace mirval::webview {
namespace {

using platform::LoadError;
using platform::MenuEntryKind;

// "id|label|on|accelerator" per item, "-" per separator.
std::vector<std::string> describe(const platform::Menu& menu) {
  // Flattens a menu into strings so that one table row can compare a whole menu; an entry with no
  // accelerator leaves a trailing bar.
  std::vector<std::string> out;
  for (const auto& e : menu.entries) {
    if (e.kind == MenuEntryKind::Separator) {
      out.push_back("-");
      continue;
    }
    out.push_back(e.id + "|" + e.label + "|" + (e.enabled ? "on" : "off") + "|" + e.accelerator);
  }
  return out;
}

struct MenuCase {
  const char* name;
  bool editable;
  bool selection;
  bool link;
  // An empty want means edit_context_menu must return no menu at all.
  std::vector<std::string> want;  // empty: no menu
};

class EditContextMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(EditContextMenu, Composes) {
  const auto& c = GetParam();
  // Only the three flags and the link vary; the window label is fixed to main.
  platform::ContextMenuRequest request;
  request.window_label = "main";
  request.is_editable = c.editable;
  request.has_selection = c.selection;
  if (c.link) request.link = "https://example.org/";
  // Uses the English string table, which the expected labels below depend on.
  auto menu = edit_context_menu(ui_strings_for("en"), request);
  if (c.want.empty()) {
    EXPECT_FALSE(menu);
  } else {
    ASSERT_TRUE(menu);
    EXPECT_EQ(describe(*menu), c.want);
  }
}

// Expected entries in describe's format; Emoji and Copy link carry no accelerator.
const std::string CUT_OFF = "am.edit.cut|Cut|off|CmdOrCtrl+X";
const std::string CUT_ON = "am.edit.cut|Cut|on|CmdOrCtrl+X";
const std::string COPY_OFF = "am.edit.copy|Copy|off|CmdOrCtrl+C";
const std::string COPY_ON = "am.edit.copy|Copy|on|CmdOrCtrl+C";
const std::string PASTE = "am.edit.paste|Paste|on|CmdOrCtrl+V";
const std::string SELECT_ALL = "am.edit.select_all|Select all|on|CmdOrCtrl+A";
const std::string EMOJI = "am.edit.emoji|Emoji|on|";
const std::string COPY_LINK = "am.edit.copy_link|Copy link|on|";

// The rows show the layout. An editable field gives Cut, Copy, Paste, Select all, a separator and
// Emoji, with Cut and Copy enabled only when there is a selection. Outside fields only Copy
// appears, and only with a selection. Copy link comes last whenever there is a link: right after
// Emoji in a field, and after a separator when it follows Copy. When nothing applies there is no
// menu.
INSTANTIATE_TEST_SUITE_P(
    Table, EditContextMenu,
    ::testing::Values(
        MenuCase{"PlainTextNothing", false, false, false, {}},
        MenuCase{
            "EmptyField", true, false, false, {CUT_OFF, COPY_OFF, PASTE, SELECT_ALL, "-", EMOJI}},
        MenuCase{"FieldWithSelection",
                 true,
                 true,
                 false,
                 {CUT_ON, COPY_ON, PASTE, SELECT_ALL, "-", EMOJI}},
        MenuCase{"LinkInFieldWithSelection",
                 true,
                 true,
                 true,
                 {CUT_ON, COPY_ON, PASTE, SELECT_ALL, "-", EMOJI, COPY_LINK}},
        MenuCase{"SelectionOutsideFields", false, true, false, {COPY_ON}},
        MenuCase{"SelectionOnALink", false, true, true, {COPY_ON, "-", COPY_LINK}},
        MenuCase{"LinkOutsideFields", false, false, true, {COPY_LINK}}),
    [](const auto& info) { return std::string(info.param.name); });

// With a link in an editable field, index 5 is Emoji and index 6 is Copy link; only Emoji stays in
// English.
TEST(EditContextMenu, LabelsInTheUiLanguageButEmoji) {
  platform::ContextMenuRequest request;
  request.is_editable = true;
  request.link = "https://example.org/";
  auto menu = edit_context_menu(ui_strings_for("es"), request);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->entries[0].label, "Cortar");
  EXPECT_EQ(menu->entries[5].label, "Emoji");
  EXPECT_EQ(menu->entries[6].label, "Copiar enlace");
}

class Handlers : public ::testing::Test {
 protected:
  // Clearing the recorder after the window is created keeps creation's calls out of each test's
  // expectations.
  void SetUp() override {
    install_web_view_handlers(t.app());
    ASSERT_TRUE(create_app_window(t.app(), "main", "https://app.mirval.example/chat",
                                  platform::Visibility::Shown));
    t.platform().recorder.clear();
  }
  testing::ShellApp t;
};

TEST_F(Handlers, RightClickPopsTheMenuUpAndNotesLinkAndWindow) {
  auto state = t.app().state<WebViewState>();
  platform::ContextMenuRequest request{"main", std::string("https://example.org/a"), 40, 60, false,
                                       false};
  // The right-click itself returns true but shows nothing yet; the popup is posted.
  ASSERT_TRUE(t.platform().headless_web_view_events().right_click(request));
  // Posted: the menu opens after the engine's callback returned.
  EXPECT_TRUE(t.calls("menus.popup").empty());
  // Running the posted task pops up the one-entry menu at the request's coordinates, 40,60.
  t.pump();
  EXPECT_EQ(t.calls("menus.popup"), std::vector<std::string>{"menus.popup main 40,60 1 entries"});
  // The link and window are stored in WebViewState only when a menu is shown, as the next test
  // checks.
  EXPECT_EQ(state->context_link.get(), std::optional<std::string>("https://example.org/a"));
  EXPECT_EQ(state->menu_window.get(), "main");
}

TEST_F(Handlers, EmptyMenuLeavesTheStateAlone) {
  auto state = t.app().state<WebViewState>();
  // Seeds a value so the test can see that a right-click giving no menu does not overwrite it.
  state->context_link.set(std::string("kept"));
  ASSERT_TRUE(
      t.platform().headless_web_view_events().right_click({"main", {}, 1, 2, false, false}));
  t.pump();
  EXPECT_TRUE(t.calls("menus.").empty());
  EXPECT_EQ(state->context_link.get(), std::optional<std::string>("kept"));
}

TEST_F(Handlers, WindowClosedBeforeTheMenuOpens) {
  // The window closes between the right-click and the pump; the posted task must find it gone and
  // show nothing.
  ASSERT_TRUE(t.platform().headless_web_view_events().right_click({"main", {}, 1, 2, true, false}));
  ASSERT_TRUE(t.platform().windows->close("main"));
  t.pump();
  EXPECT_TRUE(t.calls("menus.popup").empty());
}

struct FailureCase {
  const char* name;
  LoadError error;
  int status;
  const char* url;
  // A null kind means offline_kind returns nothing and the engine's own page stays.
  const char* kind;  // nullptr: the page stays
};

class OfflineKind : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OfflineKind, Decides) {
  const auto& c = GetParam();
  // offline_kind is given the window, the failing URL, the error and the HTTP status.
  auto kind = offline_kind({"main", c.url, c.error, c.status});
  if (c.kind) {
    ASSERT_TRUE(kind);
    EXPECT_EQ(*kind, c.kind);
  } else {
    EXPECT_FALSE(kind);
  }
}

constexpr const char* SITE = "https://app.mirval.example/chat";

// Network failures give the offline page, and certificate, response, redirect and other errors
// give the error page. No page replaces the engine's when there is a nonzero status, a cancel, an
// abort, a policy interruption, or a failure of the local page itself. The last row is what stops
// the offline page from reloading itself.
INSTANTIATE_TEST_SUITE_P(
    Table, OfflineKind,
    ::testing::Values(
        FailureCase{"ServerUnreachable", LoadError::ServerUnreachable, 0, SITE, "offline"},
        FailureCase{"Timeout", LoadError::Timeout, 0, SITE, "offline"},
        FailureCase{"ConnectionReset", LoadError::ConnectionReset, 0, SITE, "offline"},
        FailureCase{"Disconnected", LoadError::Disconnected, 0, SITE, "offline"},
        FailureCase{"CannotConnect", LoadError::CannotConnect, 0, SITE, "offline"},
        FailureCase{"HostNameNotResolved", LoadError::HostNameNotResolved, 0, SITE, "offline"},
        FailureCase{"Certificate", LoadError::Certificate, 0, SITE, "error"},
        FailureCase{"InvalidResponse", LoadError::InvalidResponse, 0, SITE, "error"},
        FailureCase{"RedirectFailed", LoadError::RedirectFailed, 0, SITE, "error"},
        FailureCase{"Other", LoadError::Other, 0, SITE, "error"},
        FailureCase{"ServerAnswered", LoadError::Other, 500, SITE, nullptr},
        FailureCase{"Cancelled", LoadError::Cancelled, 0, SITE, nullptr},
        FailureCase{"ConnectionAborted", LoadError::ConnectionAborted, 0, SITE, nullptr},
        FailureCase{"BlockedOrDownload", LoadError::InterruptedByPolicy, 0, SITE, nullptr},
        FailureCase{"LocalPage", LoadError::CannotConnect, 0,
                    "mirval-local://app.mirval-local.invalid/offline.html?k=offline", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Handlers, FailedLoadShowsTheOfflinePageOnce) {
  auto& events = t.platform().headless_web_view_events();
  ASSERT_TRUE(events.fail_load(
      {"main", "https://app.mirval.example/a b?c=1", LoadError::HostNameNotResolved, 0}));
  // The failing URL goes into u= fully percent-encoded, including its space, ?, = and slashes,
  // while k= carries the kind.
  const std::string offline =
      "mirval-local://app.mirval-local.invalid/offline.html?k=offline&u=https%3A%2F%2Fapp.mirval."
      "example%2Fa%20b%3Fc%3D1";
  EXPECT_EQ(*t.platform().windows->current_url("main"), offline);
  // The offline page failing in turn does not reload it again.
  ASSERT_TRUE(events.fail_load({"main", offline, LoadError::CannotConnect, 0}));
  EXPECT_EQ(t.calls("windows.navigate").size(), 1u);
}

TEST_F(Handlers, CertificateErrorShowsTheErrorKind) {
  // A certificate failure, even on a host outside the service, replaces the page with the k=error
  // variant.
  ASSERT_TRUE(t.platform().headless_web_view_events().fail_load(
      {"main", "https://bad.example/", LoadError::Certificate, 0}));
  EXPECT_EQ(*t.platform().windows->current_url("main"),
            "mirval-local://app.mirval-local.invalid/offline.html?k=error&u=https%3A%2F%2Fbad."
            "example%2F");
}

TEST_F(Handlers, OtherWindowsKeepTheEnginesErrorPage) {
  // Only the main window gets these handlers; each event on the settings window returns false,
  // leaving it to the engine.
  open_settings_window(t.app());
  EXPECT_FALSE(t.platform().headless_web_view_events().fail_load(
      {"settings", "https://x.example/", LoadError::CannotConnect, 0}));
  EXPECT_FALSE(t.platform().headless_web_view_events().page_fullscreen("settings", true));
  EXPECT_FALSE(t.platform().headless_downloads().start({"settings", "https://x/f", "/d/f"}));
}

TEST_F(Handlers, DownloadAsksWhereAndSavesThere) {
  // Queues the answer the next save dialog will give.
  t.platform().headless_dialogs().answer_save(std::string("/elsewhere/mine.zip"));
  // start returns at once with an answer that is still empty; the dialog runs on the next pump.
  auto answer = t.platform().headless_downloads().start(
      {"main", "https://app.mirval.example/x.zip", "/home/u/Downloads/x.zip"});
  ASSERT_TRUE(answer);
  EXPECT_FALSE((*answer)->has_value());
  t.pump();
  ASSERT_TRUE((*answer)->has_value());
  EXPECT_EQ((*answer)->value(), std::optional<std::string>("/elsewhere/mine.zip"));
  auto dialogs = t.platform().headless_dialogs().save_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  // The dialog is seeded from the engine's proposed path, using its file name and its folder, and
  // is parented to the window that started the download.
  EXPECT_EQ(dialogs[0].suggested_name, "x.zip");
  EXPECT_EQ(dialogs[0].start_folder, std::optional<std::string>("/home/u/Downloads"));
  EXPECT_EQ(dialogs[0].parent_label, "main");
}

TEST_F(Handlers, CancelledDialogCancelsTheDownload) {
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
  };
  // Both a cancelled dialog and an empty chosen path end as nullopt, which cancels the download.
  for (const Case& c : {Case{"Cancelled", std::nullopt}, Case{"EmptyPath", std::string()}}) {
    SCOPED_TRACE(c.name);
    t.platform().headless_dialogs().answer_save(c.chosen);
    auto answer = t.platform().headless_downloads().start({"main", "https://x/f", "f"});
    ASSERT_TRUE(answer);
    t.pump();
    ASSERT_TRUE((*answer)->has_value());
    EXPECT_EQ((*answer)->value(), std::nullopt);
  }
  auto dialogs = t.platform().headless_dialogs().save_dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  // A proposed path without a folder gives no starting folder.
  EXPECT_EQ(dialogs[0].suggested_name, "f");
  EXPECT_EQ(dialogs[0].start_folder, std::nullopt);
}

TEST_F(Handlers, DownloadOfAClosedWindowStillCompletes) {
  auto answer = t.platform().headless_downloads().start({"main", "https://x/f", "/d/f"});
  // Closing the window before the pump must not lose the answer; the dialog then opens with an
  // empty parent label.
  ASSERT_TRUE(t.platform().windows->close("main"));
  t.platform().headless_dialogs().answer_save(std::string("/d/g"));
  t.pump();
  ASSERT_TRUE(answer && (*answer)->has_value());
  EXPECT_EQ(t.platform().headless_dialogs().save_dialogs()[0].parent_label, "");
}

TEST_F(Handlers, PageFullScreenFillsTheWindowAndLeavesIt) {
  auto& events = t.platform().headless_web_view_events();
  // The page's full-screen request is mirrored on the window, and each change records one windows
  // call.
  ASSERT_TRUE(events.page_fullscreen("main", true));
  EXPECT_EQ(t.platform().windows->is_fullscreen("main"), std::optional<bool>(true));
  ASSERT_TRUE(events.page_fullscreen("main", false));
  EXPECT_EQ(t.platform().windows->is_fullscreen("main"), std::optional<bool>(false));
  EXPECT_EQ(t.calls("windows."),
            (std::vector<std::string>{"windows.fullscreen main", "windows.not_fullscreen main"}));
}

}  // namespace
}  // namespace mirval::webview
