#include "platform/gtk/gtk_notifier.h"

#include <algorithm>

#include <libnotify/notify.h>

#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {

GtkNotifier::GtkNotifier(GtkIdentity& identity, GtkEventLoop& loop)
    : m_identity(identity), m_loop(loop) {}

GtkNotifier::~GtkNotifier() {
  m_signals.disconnect_all();
  m_kept.clear();
  if (notify_is_initted()) notify_uninit();
}

bool GtkNotifier::init() {
  return notify_is_initted() || notify_init(m_identity.product_name.c_str());
}

// The body is markup only where the server says it reads markup ("body-markup"); there the text
// is escaped, elsewhere it is shown as it is. The summary is never markup.
std::string GtkNotifier::body_text(std::string_view body) {
  if (!m_markup_known) {
    m_markup = false;
    GList* caps = notify_get_server_caps();
    for (GList* c = caps; c; c = c->next) {
      if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) m_markup = true;
    }
    // A server that did not answer is asked again next time.
    m_markup_known = caps != nullptr;
    g_list_free_full(caps, g_free);
  }
  if (!m_markup) return std::string(body);
  GCharPtr escaped(g_markup_escape_text(body.data(), static_cast<gssize>(body.size())));
  return escaped.get();
}

Result<void> GtkNotifier::show(std::string_view title, std::string_view body,
                               const std::optional<std::string>& icon_path,
                               std::function<void()> on_click) {
  return m_loop.call([&]() -> Result<void> {
    if (!init()) return Error("the notification service is not available");
    const std::string summary(title);
    const std::string text = body_text(body);
    auto notice = adopt(notify_notification_new(summary.c_str(), text.c_str(),
                                                icon_path ? icon_path->c_str() : nullptr));
    const std::string desktop_id = m_identity.desktop_id.get();
    notify_notification_set_hint_string(notice.get(), "desktop-entry", desktop_id.c_str());
    const bool keep = static_cast<bool>(on_click);
    if (on_click) {
      // "default" is the action of a click on the notification itself.
      notify_notification_add_action(
          notice.get(), "default", "Open",
          [](NotifyNotification*, char*, gpointer data) noexcept {
            (*static_cast<std::function<void()>*>(data))();
          },
          new std::function<void()>(std::move(on_click)),
          [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
    }
    GError* raw = nullptr;
    if (!notify_notification_show(notice.get(), &raw)) {
      GErrorPtr error(raw);
      return Error(error ? error->message : "the notice could not be shown");
    }
    if (keep) {
      NotifyNotification* raw_notice = notice.get();
      m_signals.connect(raw_notice, "closed",
                        callback([](NotifyNotification* n, gpointer self) noexcept {
                          auto& kept = static_cast<GtkNotifier*>(self)->m_kept;
                          std::erase_if(kept, [n](const auto& k) { return k.get() == n; });
                        }),
                        this);
      // Kept alive, so a click still finds its action and clear_all can withdraw it.
      m_kept.push_back(std::move(notice));
    }
    return {};
  });
}

Result<void> GtkNotifier::clear_all() {
  return m_loop.call([&]() -> Result<void> {
    auto kept = std::move(m_kept);
    m_kept.clear();
    for (auto& n : kept) (void)notify_notification_close(n.get(), nullptr);
    return {};
  });
}

bool GtkNotifier::server_reachable() {
  return m_loop.call([&] {
    if (!init()) return false;
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
    const bool ok = notify_get_server_info(&name, &vendor, &version, &spec);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec);
    return ok;
  });
}

}  // namespace mirval::platform::gtk
