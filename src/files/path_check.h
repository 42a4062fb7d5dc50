#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/safe_fs.h"

namespace mirval {
class App;
}

namespace mirval::files {

inline constexpr const char* PATH_NOT_FOUND = "path not found";
inline constexpr const char* INVALID_PATH = "invalid path";
inline constexpr const char* PARENT_NOT_FOUND = "parent not found";
inline constexpr const char* OUTSIDE_FOLDERS = "outside authorized folders";

enum class PathMode { MustExist, MayNotExist };

// The text of a path wherever it is shown or stored: UTF-8 with U+FFFD for bad bytes.
std::string path_text(std::string_view path);

// Paths compare component by component: repeated slashes, a trailing slash and "." components
// do not count, every other component compares byte for byte, and an absolute path never
// equals a relative one.
bool same_path(std::string_view a, std::string_view b);
// True when `folder`'s components lead `path`'s; a folder lies inside itself, and "/a/Docs2"
// does not lie inside "/a/Docs".
bool path_inside(std::string_view path, std::string_view folder);

// The last component of a path, trailing slashes aside; "" when there is none ("/", "").
std::string_view last_component(std::string_view path);

// The parent and last component of a path that may not exist yet. Trailing slashes and "."
// components are dropped first ("a/b/" names b in a). None when no last component is left
// (empty, "/") or it is "..". A bare name has an empty parent.
struct SplitPath {
  std::string parent;
  std::string name;
};
std::optional<SplitPath> split_last_component(std::string_view path);

// An existing entry that passed the path check, and what it was right after the check.
struct CheckedEntry {
  std::string path;
  EntryId id;
};
// resolve_authorized_path in must-exist mode, then the entry walked without following a link
// ("path not found" when that walk fails): for an operation that hands the entry to the desktop,
// which looks at it again right before (verify_entry, verify_entry_at).
Result<CheckedEntry> resolve_authorized_entry(App& app, std::string_view path);

// Refuses with "outside authorized folders" a move or delete of the resolved `source` when one
// of the program's folders is inside it: moving a parent away would carry them out of reach of
// the path check, and a delete would take them along.
Result<void> check_holds_no_program_folder(App& app, const std::string& source);

// The one path check of local file access. Must exist: the canonical path ("path not found"
// when it cannot be resolved). May not exist: the canonical parent joined with the last
// component unchanged ("invalid path", "parent not found"). Either way the result must lie
// inside an authorized folder and reach none of the program's own folders (by path, nor by
// identity when one was moved), else "outside authorized folders". A path holding U+0000 is
// "invalid path". Relative paths start at the current folder. Any thread.
Result<std::string> resolve_authorized_path(App& app, std::string_view path, PathMode mode);

// Whether a new file or folder needs the owner's leave, because a shell or the desktop runs on
// its own what lies there (a start file, an autostart entry, a MimeType handler, an
// authorized_keys): `written` is the path as it was sent, `resolved` as resolve_authorized_path
// gave it. Asks when any component of either begins with "." (the authorized folder's own
// included), or when the new entry lies inside $XDG_CONFIG_HOME, $XDG_DATA_HOME,
// $XDG_STATE_HOME, a folder of $XDG_CONFIG_DIRS or $XDG_DATA_DIRS, ~/.config or ~/.local, a link
// directly inside one of them or a hidden link of the home, each taken where its links lead; the
// new entry is judged at every place it lies at, through views of folders (bindfs) and bind
// mounts too. Any thread; blocking.
bool create_needs_owner(App& app, std::string_view written, std::string_view resolved);

}  // namespace mirval::files
