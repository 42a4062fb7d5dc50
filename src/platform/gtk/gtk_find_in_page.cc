/*
 * Implements FindInPage on GTK by opening the find bar of the app window with a given label. The
 * lookup and the opening run inside the event loop's call, which is made from the UI thread.
 */
#include "platform/gtk/gtk_app_window.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_find_bar.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {
namespace {

// Each app window carries a find bar over its web view's WebKitFindController.
class GtkFindInPage final : public FindInPage {
 public:
  explicit GtkFindInPage(GtkWindows& windows) : m_windows(windows) {}

  Result<void> open(std::string_view window_label) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> Result<void> {
      GtkAppWindow* window = m_windows.find(window_label);
      // An unknown label becomes an error instead of being ignored.
      if (!window) return Error("window not found");
      window->find_bar().open();
      return {};
    });
  }

 private:
  GtkWindows& m_windows;
};

}  // namespace

std::unique_ptr<FindInPage> make_gtk_find_in_page(GtkWindows& windows) {
  return std::make_unique<GtkFindInPage>(windows);
}

}  // namespace mirval::platform::gtk
