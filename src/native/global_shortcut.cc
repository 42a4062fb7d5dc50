/*
 * Puts the program's global shortcut in force through the desktop's shortcut service, turns a
 * refused registration into a notice for the owner, and answers a press by showing the main window
 * and sending the page a voice event. apply_global_shortcut hands the desktop's answer to its
 * callback, which can pass it on to report_shortcut_refusal. All three functions run on the UI
 * thread.
 */
#include "native/global_shortcut.h"

#include "common/failure.h"
#include "core/app.h"
#include "core/app_state.h"
#include "core/tray_texts.h"
#include "native/tray_menu.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/main_window.h"

namespace mirval::native {

using platform::ShortcutOutcome;

void apply_global_shortcut(App& app, std::string_view accelerator,
                           std::function<void(const platform::ShortcutAnswer&)> done) {
  platform::assert_ui_thread();
  auto& shortcuts = *app.platform().global_shortcuts;
  // An empty accelerator clears every binding and answers at once with a default-built answer,
  // without waiting for the desktop.
  if (accelerator.empty()) {
    shortcuts.unregister_all();
    if (done) done({});
    return;
  }
  // The shortcut in force stays until the desktop has bound the new one.
  shortcuts.register_shortcut(accelerator,
                              [done = std::move(done)](const platform::ShortcutAnswer& answer) {
                                if (done) done(answer);
                              });
}

void report_shortcut_refusal(App& app, const platform::ShortcutAnswer& answer) {
  platform::assert_ui_thread();
  const TrayTexts& texts = tray_texts(app);
  std::string_view text;
  switch (answer.outcome) {
    case ShortcutOutcome::Registered:
      return;
    case ShortcutOutcome::Conflict:
      text = texts.shortcut_conflict;
      break;
    case ShortcutOutcome::NotOffered:
      // exchange(false) reads the flag and clears it in one step, so only the first NotOffered
      // answer of the run logs, notifies and rebuilds the tray. Any later one returns here with no
      // notice.
      if (!app.state<AppState>()->shortcuts_offered.exchange(false)) return;
      report_failure("the global shortcut is not available", Error(answer.detail));
      text = texts.shortcut_unavailable;
      // The tray menu is rebuilt after the flag is cleared, so its shortcut choices are built as
      // not offered.
      rebuild_tray_menu(app);
      break;
    case ShortcutOutcome::Declined:
    case ShortcutOutcome::Failed:
      report_failure("the global shortcut was not set up", Error(answer.detail));
      text = texts.shortcut_refused;
      break;
  }
  ignore_failure(app.platform().notices->show("MIRVAL", text), "the shortcut notice was not shown");
}

void on_global_shortcut(App& app, const std::string&, platform::ShortcutState state) {
  platform::assert_ui_thread();
  // Only a press is acted on; a release or any other state returns without showing the window.
  if (state != platform::ShortcutState::Pressed) return;
  webview::show_main_window(app);
  webview::dispatch_desktop_event(app, json{{"type", "voice"}});
}

}  // namespace mirval::native
