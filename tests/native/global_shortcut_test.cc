/*
 * Tests the global shortcut code against the headless platform. A table checks which accelerators
 * stay registered after one is applied, and two tests check what a press or a release does to the
 * main window. apply_global_shortcut takes the app and an accelerator, and optionally a callback
 * that receives the platform::ShortcutAnswer. on_global_shortcut handles each press or release
 * that the platform's shortcut listener routes to it. Each test builds its own ShellApp, so
 * registrations and recorded calls never carry over between cases.
 */
#include "native/global_shortcut.h"

#include <optional>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/shell_app.h"
#include "webview/app_windows.h"

namespace mirval::native {
namespace {

// One table row: every accelerator in before is applied first, and held_elsewhere is marked as
// taken before anything is applied. Then accelerator is applied, its answer is compared with want,
// and registered is the full set expected afterwards.
struct ApplyCase {
  const char* name;
  std::vector<std::string> before;  // applied first, in order
  const char* accelerator;
  const char* held_elsewhere;  // nullptr: none
  bool want;
  std::set<std::string> registered;
};

class ApplyGlobalShortcut : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyGlobalShortcut, LeavesOnlyTheAppliedOne) {
  const auto& c = GetParam();
  testing::ShellApp t;
  auto& shortcuts = t.platform().headless_shortcuts();
  if (c.held_elsewhere) shortcuts.hold_elsewhere(c.held_elsewhere);
  for (const auto& b : c.before) apply_global_shortcut(t.app(), b);
  std::optional<bool> answer;
  // The callback records whether the outcome was Registered. If it never runs, answer stays empty,
  // so the EXPECT_EQ against want fails instead of passing on a default.
  apply_global_shortcut(t.app(), c.accelerator, [&](const platform::ShortcutAnswer& a) {
    answer = a.outcome == platform::ShortcutOutcome::Registered;
  });
  EXPECT_EQ(answer, c.want);
  EXPECT_EQ(shortcuts.registered(), c.registered);
}

// The rows cover a first registration, a replacement, re-applying the same accelerator, an empty
// accelerator that clears every registration yet still answers Registered, and an accelerator held
// elsewhere that leaves the previous one registered.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyGlobalShortcut,
    ::testing::Values(
        ApplyCase{"Default", {}, "Ctrl+Shift+Space", nullptr, true, {"Ctrl+Shift+Space"}},
        ApplyCase{"Replaces", {"Ctrl+Shift+Space"}, "Alt+Space", nullptr, true, {"Alt+Space"}},
        ApplyCase{
            "SameTwice", {"Ctrl+Alt+Space"}, "Ctrl+Alt+Space", nullptr, true, {"Ctrl+Alt+Space"}},
        ApplyCase{"EmptyUnregisters", {"Alt+Space"}, "", nullptr, true, {}},
        // A shortcut that does not take leaves the one in force.
        ApplyCase{"HeldElsewhereKeepsThePrevious",
                  {"Alt+Space"},
                  "Ctrl+Shift+Space",
                  "Ctrl+Shift+Space",
                  false,
                  {"Alt+Space"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OnGlobalShortcut, PressBringsTheMainWindowAndStartsVoice) {
  testing::ShellApp t;
  // The listener forwards to on_global_shortcut, so the press below travels through the headless
  // backend instead of calling the handler directly.
  t.platform().global_shortcuts->on_shortcut(
      [&t](const std::string& a, platform::ShortcutState s) { on_global_shortcut(t.app(), a, s); });
  ASSERT_TRUE(
      webview::create_app_window(t.app(), "main", "index.html", platform::Visibility::Hidden));
  apply_global_shortcut(t.app(), "Ctrl+Shift+Space");
  ASSERT_EQ(t.platform().headless_shortcuts().registered(),
            std::set<std::string>{"Ctrl+Shift+Space"});
  // Clears what setup recorded, so the windows.show count below covers only the press and its
  // release.
  t.platform().recorder.clear();

  // One press delivers the press, then the release.
  t.platform().headless_shortcuts().press("Ctrl+Shift+Space");
  auto w = t.platform().headless_windows().window("main");
  EXPECT_TRUE(w->geometry.visible);
  EXPECT_TRUE(w->focused);
  EXPECT_EQ(
      w->evals,
      std::vector<std::string>{
          "window.dispatchEvent(new CustomEvent('mirdesktop',{detail:{\"type\":\"voice\"}}))"});
  // A single show call means the release that follows the press added no second show.
  EXPECT_EQ(t.calls("windows.show").size(), 1u);
}

TEST(OnGlobalShortcut, ReleaseDoesNothing) {
  testing::ShellApp t;
  ASSERT_TRUE(
      webview::create_app_window(t.app(), "main", "index.html", platform::Visibility::Hidden));
  t.platform().recorder.clear();
  // Calls the handler directly with Released while the main window is hidden; this must give no
  // recorded platform call and no script evaluation.
  on_global_shortcut(t.app(), "Ctrl+Shift+Space", platform::ShortcutState::Released);
  EXPECT_TRUE(t.platform().recorder.calls().empty());
  EXPECT_TRUE(t.platform().headless_windows().window("main")->evals.empty());
}

}  // namespace
}  // namespace mirval::native
