#pragma once

#include <string_view>

#include "platform/editing_commands.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

class HeadlessWindows;

// Records "editing.run <label> <command>" with the command in lower case ("select_all").
class HeadlessEditingCommands final : public EditingCommands {
 public:
  HeadlessEditingCommands(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  Result<void> run(std::string_view window_label, EditCommand command) override;

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
};

}  // namespace mirval::platform::headless
