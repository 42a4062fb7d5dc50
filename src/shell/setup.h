#pragma once

#include "common/result.h"

namespace mirval {

class App;

enum class StartMode { Normal, Minimized };

// The shell's setup step: reads the stored state, registers the five state records, starts the
// two background loops, opens the main window and the tray icon, and connects the global
// shortcut and the link scheme. UI thread, once per process. An error ends start-up.
Result<void> setup_app(App& app, StartMode mode);

}  // namespace mirval
