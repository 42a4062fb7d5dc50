#pragma once

#include <string_view>

namespace mirval::webview {

// The script that replaces window.Notification, window.alert and window.confirm in every app
// window with calls of ungranted commands (src/scripts/service_shims.js, embedded at build time).
// It is an initialisation script for the top frame, placed after the bridge shim.
std::string_view service_shims_script();

}  // namespace mirval::webview
