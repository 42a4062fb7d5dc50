#include "native/toasts.h"

#include <array>
#include <set>

#include "common/failure.h"
#include "common/file_io.h"
#include "common/number.h"
#include "common/text.h"
#include "common/url.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "core/app_state.h"
#include "core/service_addresses.h"
#include "core/tray_texts.h"
#include "core/ui_language.h"
#include "native/badge_images.h"
#include "native/native_state.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/api_client.h"
#include "remote/remote_state.h"
#include "remote/session_token.h"
#include "webview/app_windows.h"
#include "webview/main_window.h"

namespace mirval::native {
namespace {

// The server parts of WhatsApp chat addresses: linked ids, users, groups, broadcast lists, and
// the user-address server itself.
constexpr std::array<std::string_view, 5> CHAT_SERVERS = {"lid", "c.us", "g.us", "broadcast",
                                                          "s.whatsapp.net"};

bool is_wrapping(char c) {
  switch (c) {
    case '"':
    case '\'':
    case '(':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
      return true;
    default:
      return false;
  }
}

bool is_chat_address(std::string_view core) {
  const auto at = core.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (char c : core.substr(0, at)) {
    if (!((c >= '0' && c <= '9') || c == '-' || c == ':')) return false;
  }
  const std::string_view server = core.substr(at + 1);
  for (std::string_view known : CHAT_SERVERS) {
    if (server == known) return true;
  }
  return false;
}

std::string clean_word(std::string_view word) {
  std::size_t begin = 0;
  while (begin < word.size() && is_wrapping(word[begin])) ++begin;
  std::size_t end = word.size();
  while (end > begin && is_wrapping(word[end - 1])) --end;
  if (!is_chat_address(word.substr(begin, end - begin))) return std::string(word);
  return std::string(word.substr(0, begin)) + "WhatsApp" + std::string(word.substr(end));
}

std::string cut(std::string_view text, std::size_t max_scalars) {
  const std::string valid = lossy_utf8(text);
  return std::string(truncate_scalars(valid, max_scalars));
}

// True when the notification names a user and a signed-in user is known who is someone else.
bool for_another_user(App& app, const std::optional<std::string>& uid) {
  if (!uid || uid->empty()) return false;
  const auto token = remote::current_token(app);
  if (!token) return false;
  const auto user = remote::jwt_subject(*token);
  return user && *user != *uid;
}

// Inserts `id`; false when it was there already. One step under the lock, so two equal ids
// racing each other give one toast.
bool first_time_seen(App& app, const std::string& id) {
  return app.state<AppState>()->seen_notification_ids.with_lock(
      [&](std::set<std::string>& ids) { return ids.insert(id).second; });
}

}  // namespace

std::optional<std::string> toast_icon_path(App& app) {
  if (!app.platform().known_folders->local_app_data()) return std::nullopt;
  const std::string dir = app_data_dir(app);
  const std::string path = join_path(dir, "icon.png");
  if (!path_exists(path)) {
    ignore_failure(create_private_dirs(dir), "the data folder was not made");
    ignore_failure(write_file_atomic(path, webview::app_icon()),
                   "the notification icon was not written");
  }
  return path;
}

std::optional<std::string> ai_avatar_path(App& app) {
  auto remote = app.try_state<remote::RemoteState>();
  if (!remote) return std::nullopt;
  return remote->ai_avatar.get();
}

Result<void> show_toast(App& app, std::string_view title, std::string_view body,
                        std::optional<std::string> url) {
  platform::ToastSpec spec;
  spec.title = cut(title, TOAST_TITLE_MAX);
  spec.body = cut(body, TOAST_BODY_MAX);
  spec.logo_path = ai_avatar_path(app);
  if (!spec.logo_path) spec.logo_path = toast_icon_path(app);
  auto* toasts = app.platform().toasts.get();
  if (!toasts) return Error("toasts are not available");
  // The desktop reports a click on a thread of its own; the work belongs to the UI thread.
  return toasts->show(spec, [&app, url = std::move(url)] {
    app.platform().event_loop->post([&app, url] { on_toast_activated(app, url); });
  });
}

void on_toast_activated(App& app, const std::optional<std::string>& url) {
  platform::assert_ui_thread();
  if (url)
    webview::navigate_main_window(app, *url);
  else
    webview::show_main_window(app);
}

std::optional<std::string> notification_link(std::string_view web_origin, std::string_view web_host,
                                             std::string_view url) {
  if (url.empty()) return std::nullopt;
  std::string link(url);
  // A path of the web app; "//host" and "/\host" would name another host.
  if (starts_with(url, "/") && !starts_with(url, "//") && !starts_with(url, "/\\"))
    link = std::string(web_origin) + link;
  auto parsed = parse_url(link);
  if (!parsed || parsed->scheme() != "https" || parsed->host_kind() != HostKind::Domain ||
      parsed->hostname() != web_host)
    return std::nullopt;
  return link;
}

std::string clean_chat_addresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const auto space = text.find(' ', start);
    out += clean_word(text.substr(
        start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    out += ' ';
    start = space + 1;
  }
  return out;
}

Result<json> show_remote_notification(App& app, const std::optional<std::string>& id,
                                      std::string_view title, std::string_view body,
                                      const std::optional<std::string>& url,
                                      const std::optional<std::string>& uid) {
  platform::assert_ui_thread();
  if (for_another_user(app, uid)) return json(nullptr);
  // The id counts as shown before the toast is tried, so a failed toast is not tried again.
  if (id && !first_time_seen(app, *id)) return json(nullptr);
  std::optional<std::string> link;
  if (url) {
    const auto& addresses = service_addresses(app);
    link = notification_link(addresses.config.web_origin, addresses.web_host, *url);
  }
  TRY(show_toast(app, clean_chat_addresses(title), clean_chat_addresses(body), std::move(link)));
  return json(nullptr);
}

std::string unread_tooltip(std::uint64_t count, std::string_view unread_word) {
  if (count == 0) return "MIRVAL";
  return "MIRVAL \u2014 " + format_unsigned(count) + " " + std::string(unread_word);
}

void set_unread_count(App& app, std::int64_t count) {
  platform::assert_ui_thread();
  const std::uint64_t unread = count < 0 ? 0 : static_cast<std::uint64_t>(count);
  // A tray without an icon refuses the tooltip; the badge is set all the same. The page sends
  // its count every few seconds, so a lasting refusal goes to the log once.
  auto native = app.try_state<NativeState>();
  ignore_repeated_failure(
      native ? &native->tooltip_failures : nullptr,
      app.platform().tray->set_tooltip(unread_tooltip(unread, tray_texts(app).unread_word)),
      "the tray tooltip was not set");
  // Always queued, also on the UI thread, so it runs after the current command.
  app.platform().event_loop->post([&app, unread] { set_taskbar_badge(app, unread); });
}

void set_taskbar_badge(App& app, std::uint64_t count) {
  platform::assert_ui_thread();
  auto* attention = app.platform().attention.get();
  if (!attention || !app.platform().windows->exists("main")) return;
  attention->set_launcher_count(count);
  const auto badge = count == 0 ? attention->set_badge("main", std::nullopt)
                                : attention->set_badge("main", badge_image(count));
  auto native = app.try_state<NativeState>();
  ignore_repeated_failure(native ? &native->badge_failures : nullptr, badge,
                          "the unread badge was not set");
}

void request_main_window_attention(App& app) {
  platform::assert_ui_thread();
  auto* attention = app.platform().attention.get();
  if (!attention || !app.platform().windows->exists("main")) return;
  // A question that cannot be answered counts as not active.
  if (attention->is_active("main").value_or(false)) return;
  ignore_failure(attention->request_attention("main"), "the main window did not ask for attention");
}

json notif_state_for(platform::ToastSetting setting, std::string_view lang) {
  using platform::ToastSetting;
  bool enabled = false;
  std::string_view reason;
  switch (setting) {
    case ToastSetting::Enabled:
      enabled = true;
      reason = "enabled";
      break;
    case ToastSetting::DisabledForApplication:
      reason = "app";
      break;
    case ToastSetting::DisabledForUser:
      reason = "user";
      break;
    case ToastSetting::DisabledByPolicy:
      reason = "policy";
      break;
    case ToastSetting::DisabledByManifest:
      reason = "manifest";
      break;
    case ToastSetting::Unknown:
      enabled = true;
      reason = "unknown";
      break;
  }
  return json{{"enabled", enabled}, {"lang", lang}, {"reason", reason}};
}

Result<json> notif_state(App& app) {
  platform::assert_ui_thread();
  auto* toasts = app.platform().toasts.get();
  const auto setting = toasts ? toasts->setting() : platform::ToastSetting::Unknown;
  return notif_state_for(setting, ui_language(app));
}

Result<json> notif_open_settings(App& app) {
  platform::assert_ui_thread();
  if (auto* toasts = app.platform().toasts.get())
    ignore_failure(toasts->open_settings(), "the notification settings were not opened");
  return json(nullptr);
}

void clear_toasts(App& app) {
  platform::assert_ui_thread();
  if (auto* toasts = app.platform().toasts.get())
    ignore_failure(toasts->clear_history(), "the notifications were not cleared");
}

}  // namespace mirval::native
