#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/safe_fs.h"
#include "platform/headless/headless_trash.h"

namespace mirval::platform::headless {

// The entry really moves, into "trash" under the test's temporary folder, keeping its name
// (numbered on a clash), so a test can see that nothing was deleted.
Result<void> HeadlessTrash::move_to_trash(const TrashEntry& entry) {
  TRY(m_recorder.call("trash.move_to_trash", entry.path));
  const std::string dir = trash_dir();
  TRY(create_dirs(dir));
  UniqueFd trash(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!trash.valid()) return Error::from_errno(errno);
  for (int n = 1;; ++n) {
    const std::string target = n == 1 ? entry.name : entry.name + "." + std::to_string(n);
    TRY(verify_entry_at(entry.dir_fd, entry.name, entry.path, entry.id));
    auto moved = rename_no_replace_at(entry.dir_fd, entry.name, trash.get(), target);
    if (moved || moved.error().os_code != EEXIST) return moved;
  }
}

std::string HeadlessTrash::trash_dir() const { return join_path(m_folders.temp_dir(), "trash"); }

}  // namespace mirval::platform::headless
