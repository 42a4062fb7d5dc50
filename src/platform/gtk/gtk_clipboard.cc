#include <string>

#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {
namespace {

// The CLIPBOARD selection (what Ctrl+V pastes), not the primary one.
class GtkClipboardService final : public Clipboard {
 public:
  explicit GtkClipboardService(GtkEventLoop& loop) : m_loop(loop) {}
  Result<void> set_text(std::string_view text) override {
    assert_ui_thread();
    return m_loop.call([&]() -> Result<void> {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      if (!clipboard) return Error("no clipboard");
      gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
      // A clipboard manager, where one runs, keeps the text after the program ends.
      gtk_clipboard_set_can_store(clipboard, nullptr, 0);
      return {};
    });
  }

 private:
  GtkEventLoop& m_loop;
};

}  // namespace

std::unique_ptr<Clipboard> make_gtk_clipboard(GtkEventLoop& loop) {
  return std::make_unique<GtkClipboardService>(loop);
}

}  // namespace mirval::platform::gtk
