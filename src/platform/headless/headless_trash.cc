#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "platform/headless/headless_platform.h"

namespace mirval::platform::headless {

// The entry really moves, into "trash" under the test's temporary folder, keeping its name
// (numbered on a clash), so a test can see that nothing was deleted.
Result<void> HeadlessTrash::move_to_trash(std::string_view path) {
  TRY(m_recorder.call("trash.move_to_trash", path));
  const std::string dir = trash_dir();
  TRY(create_dirs(dir));
  const std::string source(path);
  auto slash = source.rfind('/');
  const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  for (int n = 1;; ++n) {
    std::string target = join_path(dir, n == 1 ? name : name + "." + std::to_string(n));
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return {};
    if (errno != EEXIST) return Error::from_errno(errno);
  }
}

std::string HeadlessTrash::trash_dir() const { return join_path(m_folders.temp_dir(), "trash"); }

}  // namespace mirval::platform::headless
