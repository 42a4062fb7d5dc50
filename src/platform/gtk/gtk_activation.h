#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace mirval::platform::gtk {

class GtkEventLoop;

// Activation tokens: what lets the program raise its own window for the person who asked.
// A Wayland compositor raises a window only for an xdg-activation token it handed out
// (https://wayland.app/protocols/xdg-activation-v1), which the launcher passes on in
// XDG_ACTIVATION_TOKEN and a notification server in its ActivationToken signal; on X11 the
// launcher's startup id (DESKTOP_STARTUP_ID,
// https://specifications.freedesktop.org/startup-notification-spec/) carries in its "_TIME"
// part the time of the click that focus-stealing prevention compares.

// Longer than any token a desktop makes (a UUID, or a startup id with a program name, a host
// name and a time).
constexpr std::size_t MAX_ACTIVATION_TOKEN = 512;

// `token` when it could be one a desktop made: 1 to MAX_ACTIVATION_TOKEN bytes of visible ASCII.
// Anything else came from another process as something other than a token and is dropped.
std::optional<std::string> valid_activation_token(std::string_view token);

// The X11 time in a startup id: the decimal digits after its last "_TIME"; none without them.
std::optional<std::uint32_t> startup_id_time(std::string_view token);

// Takes the token this process was launched with out of the environment (XDG_ACTIVATION_TOKEN,
// else DESKTOP_STARTUP_ID) and unsets both, so that no program started later reuses a spent
// one. Once, on the main thread, before gtk_init (which takes DESKTOP_STARTUP_ID for itself) and
// before any other thread runs.
void take_launch_token();
// The token taken by take_launch_token, when it was a valid one. Any thread once taken.
const std::optional<std::string>& launch_token();

// UI thread. Lends `token` to the window that `work`, or a task `work` queues, shows or presents
// first; once those tasks ran, whatever was not used lapses.
void lend_activation(GtkEventLoop& loop, std::optional<std::string> token,
                     const std::function<void()>& work);

// UI thread. Lends the X11 time of an input the program took before GDK saw it (a global
// shortcut's key press) to the window that `work`, or a task it queues, presents first.
void lend_user_time(GtkEventLoop& loop, std::uint32_t time, const std::function<void()>& work);

// UI thread. Shows a hidden window, with the lent token when it is the window's first show.
void show_window(GtkWindow* window);
// UI thread. Brings a window forward, with the lent token when there is one (and on X11 the
// time of its startup id, or the lent input's time).
void present_window(GtkWindow* window);

}  // namespace mirval::platform::gtk
