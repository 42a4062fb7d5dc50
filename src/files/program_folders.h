#pragma once

#include <sys/stat.h>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/safe_fs.h"
#include "common/unique_fd.h"

namespace mirval {
class App;
}

namespace mirval::files {

// One of the program's own folders as resolved at start.
struct ProgramFolder {
  std::string path;  // canonical
  EntryId id;
  // Kept open (O_PATH): it stays on the folder wherever the folder is moved.
  UniqueFd fd;
};

// The program's local, roaming and cache folders, created and resolved once at start. The program
// trusts them and opens its own files from these resolved paths, following the links a home
// layout may put on the way (a linked ~/.local, /home reached through /var/home); the walk that
// follows no link is for the users' folders. No file command may reach them, by their path or
// by what they are: a folder moved elsewhere is still known by its (device, inode).
class ProgramFolders {
 public:
  // Creates the folders where missing and resolves them. A folder whose base the platform does
  // not know is left out; one that cannot be made or resolved is left out with its error.
  static ProgramFolders resolve(App& app);

  const std::optional<ProgramFolder>& local() const { return m_local; }
  // Why the local folder is missing although its base is known; none when it is there or its
  // base is unknown.
  const std::optional<Error>& local_error() const { return m_local_error; }

  // True when the existing entry at the canonical `path`, or one of its parents, is one of the
  // folders, by path or by (device, inode).
  bool reaches(std::string_view path) const;
  // True when one of the folders is the canonical `path` or lies inside the tree there, by path
  // or as it now lies on disk.
  bool inside(std::string_view path) const;
  // True when the entry `name` of the open folder `dir_fd`, reached as `path`, is one of the
  // folders or lies in one by path; a link is not followed.
  bool is_folder_at(std::string_view path, int dir_fd, const char* name) const;

 private:
  bool is_folder(const EntryId& id) const;
  bool path_in_folder(std::string_view path) const;

  std::optional<ProgramFolder> m_local;
  std::optional<Error> m_local_error;
  std::optional<ProgramFolder> m_roaming;
  // The web views' cache: the service's replies, none of them the assistant's to read.
  std::optional<ProgramFolder> m_cache;
};

}  // namespace mirval::files
