/*
 * Shared fixture for main-window tests: it installs the navigation policy, creates a shown main
 * window from index.html, then hides it and clears the recorder, so each test sees only its own
 * backend calls. The helpers filter the recorded calls down to the windows backend, read the
 * scripts evaluated in the main window, and read the main window's current URL.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/shell_app.h"
#include "webview/app_windows.h"
#include "webview/navigation_policy.h"

namespace mirval::webview::testing {

inline constexpr const char* START = "mirval-local://app.mirval-local.invalid/index.html";

// What bringing the main window forward asks of the backend, in order.
inline const std::vector<std::string> FORWARD = {"windows.unminimize main", "windows.show main",
                                                 "windows.on_top main", "windows.focus main",
                                                 "windows.not_on_top main"};

// The main window on the start page, its call record cleared.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    install_navigation_policy(t.app());
    ASSERT_TRUE(create_app_window(t.app(), "main", "index.html", platform::Visibility::Shown));
    // Hidden first, so that a test's show call changes visibility, which
    // ShowBringsItForwardInOrder checks.
    ASSERT_TRUE(t.platform().windows->hide("main"));
    t.platform().recorder.clear();
  }
  std::vector<std::string> window_calls() {
    std::vector<std::string> out;
    for (auto& c : t.platform().recorder.calls())
      if (c.starts_with("windows.")) out.push_back(c);
    return out;
  }
  std::vector<std::string> evals() { return t.platform().headless_windows().window("main")->evals; }
  std::string main_url() { return *t.platform().windows->current_url("main"); }

  mirval::testing::ShellApp t;
};

}  // namespace mirval::webview::testing
