#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "files/path_check.h"

namespace mirval {
class App;
}

namespace mirval::files {

inline constexpr const char* BACKUP_FAILED = "backup failed: ";
inline constexpr const char* RECYCLE_FAILED = "recycle failed";

// Copies the regular file at `path` to "file-history/<subfolder>/<unix seconds>-<name>" in the
// program's local folder before it is overwritten ("manual" for page edits, the task id for the
// assistant's). A copy never replaces an earlier one. True when the copy was made; false when
// the platform knows no local data folder, so there is nowhere to keep one; a copy that cannot
// be made fails with "backup failed: " and the system's error text, and the edit must not run.
// Any thread; blocking.
Result<bool> backup_file_history(App& app, std::string_view subfolder, std::string_view path);

// `subfolder` as one folder name that stays inside "file-history": separators, colons, the
// characters Windows refuses in names and control characters become "_", as do the dots of "."
// and ".."; an empty text gives "_".
std::string history_folder_name(std::string_view subfolder);

// The name of copy number `number` (1 for the first try) of a file named `file_name`:
// "<ts>-<file_name>", then "<ts>-<stem> (<number>)<extension>". A name over `max_bytes` is
// shortened at a character boundary before the extension, which is kept.
std::string history_copy_name(std::int64_t unix_seconds, std::string_view file_name, int number,
                              std::size_t max_bytes);

// Moves a checked file or folder to the desktop's trash from the folder that holds it, opened
// without following a link, and only while its path still names the entry that was checked;
// any failure is "recycle failed".
Result<void> delete_to_recycle_bin(App& app, const CheckedEntry& entry);

}  // namespace mirval::files
