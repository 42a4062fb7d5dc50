#pragma once

#include "common/result.h"

namespace mirval {

class App;
namespace remote {
struct RemoteState;
}
namespace webview {
struct WebViewState;
}

enum class StartMode { Normal, Minimized };

// The shell's setup step: reads the stored state, registers the six state records, starts the
// two background loops, opens the main window and the tray icon, and connects the global
// shortcut and the link scheme. UI thread, once per process. An error ends start-up.
Result<void> setup_app(App& app, StartMode mode);

// What the rest of the program does on the service state's events: the end of a session clears
// the unread badge and the toasts, a new account language rebuilds the tray's menu.
void wire_service_events(App& app, remote::RemoteState& state);

// What the rest of the program does on the windows' events: a path chosen to save a service
// file to starts its download there.
void wire_web_view_events(App& app, webview::WebViewState& state);

}  // namespace mirval
