/*
 * Passes plain notices to the shared GtkNotifier with no icon and no click handler. Such notices
 * are never kept for clear_all, and the notifier's Result comes back as is.
 */
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_notifier.h"

namespace mirval::platform::gtk {
namespace {

// Plain notices: shown once, nothing to click.
class GtkNotices final : public Notices {
 public:
  explicit GtkNotices(GtkNotifier& notifier) : m_notifier(notifier) {}
  Result<void> show(std::string_view title, std::string_view body) override {
    return m_notifier.show(title, body, std::nullopt, nullptr);
  }

 private:
  GtkNotifier& m_notifier;
};

}  // namespace

std::unique_ptr<Notices> make_gtk_notices(GtkNotifier& notifier) {
  return std::make_unique<GtkNotices>(notifier);
}

}  // namespace mirval::platform::gtk
