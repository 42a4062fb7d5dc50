#pragma once

#include <sys/types.h>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval {

// Whole-file reads and writes. Paths are POSIX paths as UTF-8 text.

// What the program keeps in its own folders is the user's alone, whatever the umask: a copy
// taken before an edit holds what a 0700 folder elsewhere protected.
inline constexpr mode_t PRIVATE_FILE_MODE = 0600;
inline constexpr mode_t PRIVATE_DIR_MODE = 0700;

// What the program's own files hold is small (a token, the settings, a list of folders): a
// larger one is none of them, and reading it whole could take all memory.
inline constexpr std::size_t MAX_STATE_FILE_BYTES = std::size_t{1} << 20;
// The one-line state files (the device id, the zoom, the theme, the cache revision).
inline constexpr std::size_t MAX_SMALL_STATE_BYTES = 4096;

// The error of a file larger than its reader's bound.
inline constexpr std::string_view FILE_TOO_LARGE = "file too large";

// The whole of a regular file of at most `max_bytes` bytes. The open never waits for a writer
// (a FIFO put in a file's place) and anything but a regular file (a FIFO, a device such as
// /dev/zero, a folder) is refused, so no reader hangs or fills memory; a link is followed.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes = MAX_STATE_FILE_BYTES);

// The file as trimmed UTF-8 text; none when it is missing, unreadable, not UTF-8 or not a
// regular file of at most `max_bytes`. This is how the small state files are read.
std::optional<std::string> read_trimmed_text(const std::string& path,
                                             std::size_t max_bytes = MAX_SMALL_STATE_BYTES);

// Replaces the file's content in place (O_TRUNC).
Result<void> write_file(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Writes to a temporary file in the same folder, syncs it and renames it over `path`, so readers
// see the old or the new content, never a torn one. The file gets exactly `mode`, whatever the
// umask: private unless the caller says otherwise.
Result<void> write_file_atomic(const std::string& path, std::string_view bytes,
                               mode_t mode = PRIVATE_FILE_MODE);

// Writes a file the user keeps (a download) to a temporary file in the same folder, synced and
// renamed over `path`. A new file gets 0666 filtered by the umask, as any program's new file
// does; a replaced regular file keeps its read and write bits, so a private file stays private.
// No execute bit is ever set: a download is a document, not a program.
Result<void> write_user_file_atomic(const std::string& path, std::string_view bytes);

// Appends one log line (ending in "\n") with a single write on an O_APPEND descriptor, so lines
// of concurrent writers never interleave. A log whose last line was torn (a crash mid-append)
// gets a line end first, so the new line never joins the fragment; a short write (a full disk) is
// cut off again for the same reason. A log that is not a regular file of the user's own (a link,
// a FIFO, another user's file) is refused and left as it is. A new log is private
// (PRIVATE_FILE_MODE), as the program's logs live in its own folders. The caller reports a
// failure and goes on: a log must not stop what it records. Any thread.
Result<void> append_log_line(const std::string& path, std::string_view line);

// mkdir -p.
Result<void> create_dirs(const std::string& path);

// mkdir -p for the program's own folders: each folder it makes is PRIVATE_DIR_MODE whatever the
// umask; folders that were there are left as they are.
Result<void> create_private_dirs(const std::string& path);

// Takes the group's and others' bits off the folder `path`, the user's own, and everything of
// the user's own inside it, links neither followed nor changed; what a umask let through in a
// folder made before is closed this way. A folder already closed to others is taken as
// tightened with its contents (every change below it keeps them private, and the folder is
// closed last), so only the first start after such a change walks the tree.
void tighten_private_tree(const std::string& path);

// Makes the folder `path` (0700) when it is missing, and succeeds only when it then is a folder,
// not a link, of this process's user that nobody else may enter. In a place every user may
// write, such as the temporary folder, a folder that another user made first is refused.
Result<void> ensure_private_dir(const std::string& path);

// The user's own private folder `<temp_dir>/<name>-<uid>` (ensure_private_dir).
Result<std::string> private_temp_dir(const std::string& temp_dir, std::string_view name);

Result<void> remove_file(const std::string& path);
// The same, where a file that is not there counts as removed.
Result<void> remove_file_if_present(const std::string& path);

bool path_exists(const std::string& path);

// The absolute path with every link, "." and ".." resolved (realpath); the path must exist.
Result<std::string> canonical_path(const std::string& path);

// "a/b" from "a" and "b"; an absolute `name` is not special-cased.
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace mirval
