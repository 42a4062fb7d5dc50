#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::files {

// Overwrites the existing file at the resolved `path` with `content`, for page and remote
// edits alike: first a copy of the old content under "file-history/<history_subfolder>", then
// a temporary file renamed over the file. Where the folder takes no temporary file but the file
// itself is writable, the file is written in place, and only once the copy exists. Any thread;
// blocking.
Result<void> overwrite_with_history(App& app, std::string_view history_subfolder,
                                    const std::string& path, std::string_view content);

}  // namespace mirval::files
