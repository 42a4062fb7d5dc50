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
Result<json> fs_revoke_folder(App& app, std::optional<std::string> path,
                              std::optional<std::string> name);
Result<json> fs_list_folders(App& app);

}  // namespace mirval::files
