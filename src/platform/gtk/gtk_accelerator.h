#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform::gtk {

enum class Modifier : std::uint8_t { Control = 1, Shift = 2, Alt = 4, Super = 8 };

struct Accelerator {
  std::uint8_t modifiers = 0;  // Modifier bits
  std::string key;             // an X keysym name ("space", "a", "F5", "Return")
};

// Parses the program's accelerator notation: modifiers and one key joined by "+"
// ("Ctrl+Shift+Space", "Alt+Space", "CmdOrCtrl+K"). Modifier and key names ignore ASCII case.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace mirval::platform::gtk
