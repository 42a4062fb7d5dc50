#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace mirval {

// File operations on paths that were already checked against the authorized folders. Each one
// opens the folders of the path one component at a time without following a link and works
// relative to the opened parent, so a folder swapped for a link after the check cannot send the
// operation elsewhere; none of them follows a link at the last component either. Paths are
// absolute POSIX paths. Errors are OS errors ("<strerror text> (os error N)") unless noted.
// Any thread; blocking.

// The folder at `path`, opened O_PATH (usable as the folder of *at calls, not for listing).
Result<UniqueFd> open_dir_nofollow(std::string_view path);

// The folder holding the last component of `path`, and that component.
struct ParentDir {
  UniqueFd fd;
  std::string name;
};
Result<ParentDir> open_parent_nofollow(std::string_view path);

// True when anything is at `path`, a dangling link included (lstat).
bool entry_exists(const std::string& path);

// What an entry is, whatever path reaches it: equal ids name the same entry.
struct EntryId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const EntryId&, const EntryId&) = default;
};
inline EntryId entry_id(const struct stat& st) { return EntryId{st.st_dev, st.st_ino}; }

// The entry at `path`, reached without following a link, the last component included.
Result<EntryId> entry_id_nofollow(std::string_view path);

// Succeeds only while `path` still names the entry `checked`, both walked without following a
// link and as another program resolving the text now would reach it: the last look before a
// checked path goes to the desktop, which opens it by path. A different entry is refused with
// "changed after the check".
Result<void> verify_entry(std::string_view path, EntryId checked);
// The same, and the entry `name` of the open folder `dir_fd` (not followed when a link) is
// `checked` too: the last look before the entry is moved from that folder.
Result<void> verify_entry_at(int dir_fd, const std::string& name, std::string_view path,
                             EntryId checked);

// An open regular file and its details. A folder is refused with EISDIR, anything else that is
// not a regular file (a FIFO, a device, a socket) with "not a regular file", before any read.
struct RegularFile {
  UniqueFd fd;
  struct stat st {};
};
Result<RegularFile> open_regular_file(std::string_view path);

// At most `limit` + 1 bytes of a regular file: `over_limit` is set, and the bytes may be left
// out, when the file holds more than `limit` bytes.
struct BoundedRead {
  std::string bytes;
  bool over_limit = false;
};
Result<BoundedRead> read_regular_file(std::string_view path, std::size_t limit);

// Creates a new file with `bytes`. Refuses (EEXIST) when anything is at the name, a dangling
// link included (O_EXCL | O_NOFOLLOW); a write that fails removes the new file again.
Result<void> create_file_exclusive(std::string_view path, std::string_view bytes,
                                   mode_t mode = 0644);
// The same inside an opened folder, keeping the new file open for writing.
Result<UniqueFd> create_exclusive_at(int dir_fd, const std::string& name, mode_t mode);

// A new file with a random name starting ".mirval-" in an opened folder, open for writing: for
// content that is renamed into place once it is whole.
struct TempFile {
  UniqueFd fd;
  std::string name;
};
Result<TempFile> create_temp_at(int dir_fd, mode_t mode);

// Creates one new folder; EEXIST when anything, a dangling link included, has the name.
Result<void> create_dir_exclusive(std::string_view path, mode_t mode = 0755);

// rename_no_replace_at on the folders of two paths, each opened without following a link.
Result<void> rename_no_replace(std::string_view from, std::string_view to);

// The details of the existing regular file at `path`, once it has been opened for writing
// (without truncating it): what the user may not write is refused with the system's error, as
// a write would be.
Result<struct stat> writable_file(std::string_view path);

// Renames the entry `from` of the open folder `from_dir` to `to` in the open folder `to_dir`,
// never replacing anything at `to` (EEXIST); EXDEV across file systems, never a copy and a
// delete. The one rename of entries that must not replace. Where the file system has no
// RENAME_NOREPLACE (NFS, sshfs and other FUSE mounts, ntfs-3g answer EINVAL, ENOSYS or
// EOPNOTSUPP), a file is hard-linked to `to` and unlinked from `from`; where it cannot be linked,
// and for a folder, `to` is first taken by a new empty file (an empty folder) and then replaced.
Result<void> rename_no_replace_at(int from_dir, const std::string& from, int to_dir,
                                  const std::string& to);

// Replaces the content of the existing regular file at `path`, which the user must be allowed to
// write (see writable_file): the bytes go to a temporary file in the same folder, which takes the
// file's mode (and its owner and group where the process may set them), its "user.*" extended
// attributes and its POSIX ACL, is synced and renamed over the file, so a full disk or a crash
// leaves the old or the new content, never a truncated file. A hard link to the file keeps the
// old content. Attributes that cannot be carried over fail it before anything is replaced, with
// an error that attributes_not_carried recognizes.
Result<void> replace_file_atomic(std::string_view path, std::string_view bytes);
inline constexpr const char* ATTRIBUTES_NOT_CARRIED =
    "the file's extended attributes cannot be carried over";
bool attributes_not_carried(const Error& error);

// Overwrites the existing regular file at `path` in place and cuts it to the new length, keeping
// its owner, mode and hard links. Only once a copy of the old content exists: for a folder that
// cannot take a temporary file, or a file of another owner that a rename would take over.
Result<void> overwrite_file_in_place(std::string_view path, std::string_view bytes);

// Writes all of `bytes`, retrying short writes.
Result<void> write_all(int fd, std::string_view bytes);
// Copies the rest of `from` into `to`.
Result<void> copy_all(int from, int to);

}  // namespace mirval
