#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::files {

// The error of fs_authorize_folder for a folder whose path is not UTF-8 text, after the owner
// was told in a message box.
inline constexpr std::string_view FOLDER_NOT_UTF8 = "folder name is not valid UTF-8";

// The page commands on the list of authorized folders, as the command router calls them. UI
// thread: the folder picker and the prompt keep their call open until the user answers.
Result<json> fs_authorize_folder(App& app, std::optional<std::string> hint);
// A `path` may also name a folder that is away, which then leaves the stored list.
Result<json> fs_revoke_folder(App& app, std::optional<std::string> path,
                              std::optional<std::string> name);
// The authorized folders' texts; with `away`, those of the stored folders that are away instead
// (shown as not available until they are back). Away folders that are back are brought in first.
Result<json> fs_list_folders(App& app, bool away = false);

}  // namespace mirval::files
