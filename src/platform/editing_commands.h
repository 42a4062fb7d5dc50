#pragma once

#include <string_view>

#include "common/result.h"

namespace mirval::platform {

enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll, InsertEmoji };

// Editing commands sent to a window's web view itself, never to whatever window has the focus.
// UI thread.
class EditingCommands {
 public:
  virtual ~EditingCommands() = default;
  // Moves the keyboard focus into the web view, then runs the command on its focused element.
  virtual Result<void> run(std::string_view window_label, EditCommand command) = 0;
};

}  // namespace mirval::platform
