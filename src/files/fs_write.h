#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "files/path_check.h"

namespace mirval {
class App;
}

namespace mirval::files {

// Overwrites the existing file at the resolved `path` with `content`, for page and remote
// edits alike. A file the user may not write is refused with the system's error text. Then a
// copy of the old content goes under "file-history/<history_subfolder>"; when it cannot be made
// the file is left alone, the "edit" line with ok false is logged, and the error is "backup
// failed: " and the system's text. Then a temporary file is renamed over the file; a file of
// another owner, one in a folder that takes no temporary file, or one whose extended
// attributes or ACL a new file cannot be given, is written in place instead, and only once the
// copy exists. Any thread; blocking.
Result<void> overwrite_with_history(App& app, std::string_view history_subfolder,
                                    const std::string& path, std::string_view content);

// Hands a checked entry to the desktop's default handler, once its path is seen to still name
// the entry that was checked (the handler opens the path text). UI thread.
Result<void> open_checked_entry(App& app, const CheckedEntry& entry);

// The page commands that change or open files, as the command router calls them. UI thread: the
// prompts keep their call open until the owner answers.
Result<json> fs_create(App& app, std::string path, std::string content);
Result<json> fs_edit(App& app, std::string path, std::string content, std::string token);
Result<json> fs_move(App& app, std::string src, std::string dst, std::string token);
Result<json> fs_delete(App& app, std::string path, std::string token);
Result<json> fs_open_path(App& app, std::string path);

}  // namespace mirval::files
