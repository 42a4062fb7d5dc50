#pragma once

#include <functional>
#include <string_view>

namespace mirval {

// Ends the process at once: `message` goes to standard error and the process aborts, with no
// clean-up. Tests replace the handler to observe the message instead.
[[noreturn]] void fatal_exit(std::string_view message);

using FatalHandler = std::function<void(std::string_view message)>;
// The handler must not return (tests throw); returns the previous one.
FatalHandler set_fatal_handler(FatalHandler handler);

}  // namespace mirval
