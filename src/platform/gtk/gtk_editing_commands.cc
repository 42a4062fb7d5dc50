/*
 * Runs editing commands in a named window's web view. run switches to the UI thread through the
 * loop's call, finds the window, and focuses its web view so the command acts on it. It then maps
 * the EditCommand to a WebKit editing command name. InsertEmoji has no such name and is passed to
 * the window instead.
 */
#include "platform/gtk/gtk_app_window.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {
namespace {

const char* webkit_command(EditCommand command) {
  switch (command) {
    case EditCommand::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case EditCommand::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case EditCommand::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case EditCommand::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case EditCommand::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case EditCommand::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case EditCommand::InsertEmoji:
      break;
  }
  // InsertEmoji, or any value not listed, maps to null; run handles InsertEmoji before this is
  // consulted.
  return nullptr;
}

// The commands go to the window's own web view, whichever window has the keyboard focus.
class GtkEditingCommands final : public EditingCommands {
 public:
  explicit GtkEditingCommands(GtkWindows& windows) : m_windows(windows) {}

  Result<void> run(std::string_view window_label, EditCommand command) override {
    assert_ui_thread();
    return m_windows.loop().call([&]() -> Result<void> {
      GtkAppWindow* window = m_windows.find(window_label);
      // An unknown label is an error, and nothing is focused or run.
      if (!window) return Error("window not found");
      // Focus moves to the web view first so the command applies to that view's content.
      gtk_widget_grab_focus(GTK_WIDGET(window->web_view()));
      if (command == EditCommand::InsertEmoji) {
        window->insert_emoji();
        return {};
      }
      webkit_web_view_execute_editing_command(window->web_view(), webkit_command(command));
      return {};
    });
  }

 private:
  GtkWindows& m_windows;
};

}  // namespace

std::unique_ptr<EditingCommands> make_gtk_editing_commands(GtkWindows& windows) {
  return std::make_unique<GtkEditingCommands>(windows);
}

}  // namespace mirval::platform::gtk
