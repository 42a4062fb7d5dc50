#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "platform/toasts.h"

namespace mirval {
class App;
}

namespace mirval::native {

// A toast's title and text are cut to this many characters (Unicode scalar values).
inline constexpr std::size_t TOAST_TITLE_MAX = 120;
inline constexpr std::size_t TOAST_BODY_MAX = 500;

// The path of "icon.png" in the local folder, written from the application icon when missing;
// none only when the user's local data folder cannot be resolved.
std::optional<std::string> toast_icon_path(App& app);

// The saved assistant avatar, when there is one. Any thread.
std::optional<std::string> ai_avatar_path(App& app);

// Shows a clickable toast: the title and the text cut to their maximum, the avatar (else the
// application icon) as its logo. A click brings the main window forward and sends it to `url`
// when that parses. Fails with the desktop's reason when the toast cannot be shown. Any thread.
Result<void> show_toast(App& app, std::string_view title, std::string_view body,
                        std::optional<std::string> url);

// A toast was clicked. UI thread.
void on_toast_activated(App& app, const std::optional<std::string>& url);

// The link of a web-app notification: a path on the web app ("/…" but not "//…" or "/\…")
// becomes an address of the web-app origin, any other text is taken as it is; only an https
// address on the web-app host is a link, kept as the text it is. Any thread.
std::optional<std::string> notification_link(std::string_view web_origin, std::string_view web_host,
                                             std::string_view url);

// `text` with every WhatsApp chat address ("<digits>@c.us" and the like) replaced by
// "WhatsApp", the punctuation around it and the spacing kept. Any thread.
std::string clean_chat_addresses(std::string_view text);

// A notification of the web app: dropped when it is for another user than the one signed in or
// its id was shown before; else shown as a toast with its link and without chat addresses.
// Null, or the toast's failure. UI thread.
Result<json> show_remote_notification(App& app, const std::optional<std::string>& id,
                                      std::string_view title, std::string_view body,
                                      const std::optional<std::string>& url,
                                      const std::optional<std::string>& uid);

// The tray tooltip for `count` unread items: "MIRVAL", or "MIRVAL — <count> <word>".
std::string unread_tooltip(std::uint64_t count, std::string_view unread_word);

// Shows `count` unread items: the tray tooltip reads "MIRVAL", or "MIRVAL — <count> <word>" in
// the UI language, and the main window's badge follows from the UI queue. Negative counts as 0.
// UI thread, as the tray is.
void set_unread_count(App& app, std::int64_t count);

// The badge of the main window: none for 0, the digit for 1 to 9, "9+" above; and the count
// itself on the program's launcher. UI thread.
void set_taskbar_badge(App& app, std::uint64_t count);

// Asks the desktop to point at the main window while it is not the active one. UI thread.
void request_main_window_attention(App& app);

// {"enabled", "lang", "reason"} for the desktop's toast setting. Any thread.
json notif_state_for(platform::ToastSetting setting, std::string_view lang);

// The page commands on the desktop's toast setting: its state in the UI language, and its
// settings page opened (a failure to open it is ignored). UI thread.
Result<json> notif_state(App& app);
Result<json> notif_open_settings(App& app);

// Removes the program's notifications from the desktop's notification history; a failure ends
// it silently. UI thread.
void clear_toasts(App& app);

}  // namespace mirval::native
