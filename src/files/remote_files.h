#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::files {

// The assistant's limits are tighter than the pages': its replies travel to the service.
inline constexpr std::size_t MAX_REMOTE_SEARCH_MATCHES = 200;
inline constexpr std::size_t MAX_REMOTE_LIST_ENTRIES = 500;
inline constexpr std::size_t MAX_REMOTE_READ_CHARS = 15000;

// Runs one file step of a remote task: `action` is one of "search", "list", "read", "create",
// "mkdir", "edit", "move", "delete" (exact, lower case; anything else is "unknown action"), and
// `args` its JSON arguments ("path", "query", "content", "dst"; a member that is missing or not
// a string counts as ""). Every path is checked against the authorized folders; a step that
// succeeds leaves a line in the activity log, and so does a read that finds no UTF-8 text. The
// owner's approval is the caller's business and must be obtained before the call. `task_id` names
// the subfolder of the copies kept before edits. Gives the step's JSON result or the error text for
// the service. Blocks; run on the pool.
Result<json> run_file_action(App& app, std::string_view task_id, std::string_view action,
                             const json& args);

// True when `path`, resolved as a new file or folder is (its parent must exist), lands where a
// create needs the owner's leave (create_needs_owner). False when it does not resolve, as the
// step is then refused anyway. Any thread.
bool create_step_needs_owner(App& app, std::string_view path);

// The folder under "file-history" that keeps the copies taken before a task's edits: the task id
// itself when it is a plain file name (valid UTF-8 of at most 200 bytes, neither empty nor dots
// only, without separators, control characters or the characters Windows refuses in names),
// else "sha256-" and the hex SHA-256 of the id, so two ids never share a folder and none lies
// outside "file-history". Any thread.
std::string task_history_folder(std::string_view task_id);

}  // namespace mirval::files
