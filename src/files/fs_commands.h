#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::files {

// A page reads a whole file in one reply, so larger files are refused.
inline constexpr std::size_t MAX_PAGE_READ_BYTES = 5 * 1024 * 1024;
inline constexpr std::size_t MAX_PAGE_SEARCH_MATCHES = 500;

// The error of fs_authorize_folder for a folder whose path is not UTF-8 text, after the owner
// was told in a message box.
inline constexpr std::string_view FOLDER_NOT_UTF8 = "folder name is not valid UTF-8";

// The page file commands, as the command router calls them. UI thread: the prompts and the
// folder picker keep their call open until the user answers.
Result<ordered_json> fs_activity(App& app, std::uint64_t limit);
Result<json> fs_authorize_folder(App& app, std::optional<std::string> hint);
Result<json> fs_create(App& app, std::string path, std::string content);
Result<json> fs_delete(App& app, std::string path, std::string token);
Result<json> fs_edit(App& app, std::string path, std::string content, std::string token);
Result<ordered_json> fs_list(App& app, std::string dir);
Result<json> fs_list_folders(App& app);
Result<json> fs_move(App& app, std::string src, std::string dst, std::string token);
Result<json> fs_open_path(App& app, std::string path);
Result<json> fs_read(App& app, std::string path);
Result<json> fs_request_approval(App& app, std::string action, std::string path,
                                 std::optional<std::string> dst, std::optional<bool> remember);
Result<json> fs_revoke_folder(App& app, std::optional<std::string> path,
                              std::optional<std::string> name);
Result<ordered_json> fs_search(App& app, std::string dir, std::string query);
Result<ordered_json> fs_stat(App& app, std::string path);

}  // namespace mirval::files
