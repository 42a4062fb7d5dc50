#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/gtk/gtk_object.h"

typedef struct _NotifyNotification NotifyNotification;

namespace mirval::platform::gtk {

class GtkEventLoop;
struct GtkIdentity;

// The one client of the freedesktop notification service
// (https://specifications.freedesktop.org/notification-spec/latest/) that plain notices and
// toasts share. libnotify keeps process-wide state and reports on the main context, so every
// call is carried to the UI thread. Without a session bus or a server, show() fails.
class GtkNotifier {
 public:
  GtkNotifier(GtkIdentity& identity, GtkEventLoop& loop);
  ~GtkNotifier();
  GtkNotifier(const GtkNotifier&) = delete;
  GtkNotifier& operator=(const GtkNotifier&) = delete;

  // Any thread. `on_click`, when given, runs on the UI thread when the person activates the
  // notification; such a one is kept (and listed for clear_all) until the server closes it.
  Result<void> show(std::string_view title, std::string_view body,
                    const std::optional<std::string>& icon_path, std::function<void()> on_click);
  // Any thread. Withdraws every kept notification.
  Result<void> clear_all();
  // Any thread. Whether the server answers at all.
  bool server_reachable();

 private:
  bool init();
  std::string body_text(std::string_view body);

  GtkIdentity& m_identity;
  GtkEventLoop& m_loop;
  bool m_markup_known = false;
  bool m_markup = false;
  std::vector<GObjectPtr<NotifyNotification>> m_kept;
  SignalScope m_signals;
};

}  // namespace mirval::platform::gtk
