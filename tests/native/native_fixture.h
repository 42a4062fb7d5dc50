#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "core/app.h"
#include "files/files_state.h"
#include "native/app_menu.h"
#include "native/native_state.h"
#include "platform/platform.h"
#include "support/shell_app.h"
#include "webview/web_view_state.h"

namespace mirval::native::testing {

// Runs the UI queue until `done` holds: work that threads or pool tasks post arrives while it
// pumps. Gives up after a bounded number of rounds.
template <typename Done>
bool pump_until(mirval::testing::TestApp& t, Done done) {
  for (int i = 0; i < 2000000; ++i) {
    if (done()) return true;
    if (t.pump() == 0) std::this_thread::yield();
  }
  return done();
}

// The shell's test app with the file-access state (no folder authorized), an existing local
// folder and a runtime that runs tasks. No window is open.
class NativeTest : public ::testing::Test {
 protected:
  NativeTest() {
    (void)create_dirs(t.local_dir());
    files = std::make_shared<files::FilesState>();
    t.app().manage(files);
    t.runtime().open_gate();
    // As setup registers it: menu clicks reach the program's one listener.
    t.platform().menus->on_menu_event([this](const std::string& id) { on_menu_event(app(), id); });
  }

  App& app() { return t.app(); }
  platform::headless::HeadlessPlatform& platform() { return t.platform(); }
  platform::headless::HeadlessWindows& windows() { return t.platform().headless_windows(); }
  std::shared_ptr<NativeState> native() { return app().state<NativeState>(); }
  std::shared_ptr<webview::WebViewState> web_view() { return app().state<webview::WebViewState>(); }
  std::vector<std::string> calls(std::string_view prefix) { return t.calls(prefix); }
  std::vector<std::string> all_calls() { return t.platform().recorder.calls(); }

  // A window on a page of the web app, built straight on the backend.
  void open(const std::string& label, bool visible = true) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.url = "https://app.mirval.example/chat/en/";
    spec.visibility = visible ? platform::Visibility::Shown : platform::Visibility::Hidden;
    ASSERT_TRUE(t.platform().windows->build(spec));
  }

  // The account language, which decides the UI language.
  void set_language(std::string lang) { app().context().language_preference.set(std::move(lang)); }

  std::vector<std::string> evals(std::string_view label) {
    auto window = windows().window(label);
    return window ? window->evals : std::vector<std::string>{};
  }

  mirval::testing::ShellApp t;
  std::shared_ptr<files::FilesState> files;
};

}  // namespace mirval::native::testing
