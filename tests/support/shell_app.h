#pragma once

#include <string>
#include <vector>

#include "support/test_app.h"

namespace mirval::testing {

// A TestApp with what the shell's handlers look up: the compiled-in service addresses (the
// MIRVAL_* overrides blanked, so the process environment cannot change them), AppState with
// default settings, WebViewState at zoom 1.0 (a chosen save path goes nowhere) and NativeState.
// No window is open.
class ShellApp : public TestApp {
 public:
  explicit ShellApp(std::vector<std::string> args = {"mirval"});

  // The call record of the headless backend from the first call matching `prefix` on.
  std::vector<std::string> calls(std::string_view prefix) {
    return platform().recorder.calls_starting(prefix);
  }
};

}  // namespace mirval::testing
