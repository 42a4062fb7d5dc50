#include <mutex>
#include <string>

#include <libnotify/notify.h>

#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// Desktop notices through the freedesktop notification service
// (https://specifications.freedesktop.org/notification-spec/latest/). Without a session bus or
// a notification server, show() fails and the program carries on.
class GtkNotices final : public Notices {
 public:
  explicit GtkNotices(GtkIdentity& identity) : m_identity(identity) {}
  ~GtkNotices() override {
    if (notify_is_initted()) notify_uninit();
  }

  Result<void> show(std::string_view title, std::string_view body) override {
    // libnotify keeps process-wide state: one notice at a time.
    std::lock_guard lock(m_mutex);
    if (!notify_is_initted() && !notify_init(m_identity.product_name.c_str()))
      return Error("the notification service is not available");
    const std::string summary(title);
    const std::string text = body_text(body);
    auto notice = adopt(notify_notification_new(summary.c_str(), text.c_str(), nullptr));
    const std::string desktop_id = m_identity.desktop_id.get();
    notify_notification_set_hint_string(notice.get(), "desktop-entry", desktop_id.c_str());
    GError* raw = nullptr;
    if (!notify_notification_show(notice.get(), &raw)) {
      GErrorPtr error(raw);
      return Error(error ? error->message : "the notice could not be shown");
    }
    return {};
  }

 private:
  // The body is markup only where the server says it reads markup ("body-markup"); there the
  // text is escaped, elsewhere it is shown as it is. The summary is never markup.
  std::string body_text(std::string_view body) {
    if (!m_markup_known) {
      m_markup = false;
      GList* caps = notify_get_server_caps();
      for (GList* c = caps; c; c = c->next) {
        if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) m_markup = true;
      }
      g_list_free_full(caps, g_free);
      // A server that did not answer is asked again next time.
      m_markup_known = caps != nullptr;
    }
    if (!m_markup) return std::string(body);
    GCharPtr escaped(g_markup_escape_text(body.data(), static_cast<gssize>(body.size())));
    return escaped.get();
  }

  GtkIdentity& m_identity;
  std::mutex m_mutex;
  bool m_markup_known = false;
  bool m_markup = false;
};

}  // namespace

std::unique_ptr<Notices> make_gtk_notices(GtkIdentity& identity) {
  return std::make_unique<GtkNotices>(identity);
}

}  // namespace mirval::platform::gtk
