/*
 * Records an editing command as "editing.run <label> <name>" and then checks that the window
 * exists.
 */
#include "platform/headless/headless_editing_commands.h"

#include "platform/headless/headless_windows.h"
#include "platform/ui_thread.h"

namespace mirval::platform::headless {
namespace {

// Maps each command to its recorded name; a value outside the listed cases gives "unknown".
std::string_view edit_command_name(EditCommand command) {
  switch (command) {
    case EditCommand::Undo:
      return "undo";
    case EditCommand::Redo:
      return "redo";
    case EditCommand::Cut:
      return "cut";
    case EditCommand::Copy:
      return "copy";
    case EditCommand::Paste:
      return "paste";
    case EditCommand::SelectAll:
      return "select_all";
    case EditCommand::InsertEmoji:
      return "emoji";
  }
  return "unknown";
}

}  // namespace

Result<void> HeadlessEditingCommands::run(std::string_view window_label, EditCommand command) {
  assert_ui_thread();
  // The recorder sees the call before the window check, so a failure it plans is returned ahead of
  // "window not found".
  TRY(m_recorder.call("editing.run",
                      std::string(window_label) + " " + std::string(edit_command_name(command))));
  if (!m_windows.exists(window_label)) return Error("window not found");
  return {};
}

}  // namespace mirval::platform::headless
