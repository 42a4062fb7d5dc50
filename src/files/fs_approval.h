#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::files {

// The page's request for the owner's approval of a change, as the command router calls it. UI
// thread: the prompt keeps the call open until the owner answers.
Result<json> fs_request_approval(App& app, std::string action, std::string path,
                                 std::optional<std::string> dst, std::optional<bool> remember);

}  // namespace mirval::files
