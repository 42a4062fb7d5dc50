#pragma once

#include <string>

namespace mirval::platform::gtk {

// Whether the engine's web process sandbox (bubblewrap, with xdg-dbus-proxy for the buses) can
// start here; when not, `why` says what is missing. Cheap enough for start-up: it looks for the
// two programs and makes one child in new user, mount and pid namespaces, which ends at once and
// is reaped by the main loop.
bool web_sandbox_can_start(std::string& why);

}  // namespace mirval::platform::gtk
