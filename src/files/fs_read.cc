// The page commands that only look: list, read, stat, and the activity log.

#include "files/fs_read.h"

#include <sys/stat.h>

#include "common/file_io.h"
#include "common/safe_fs.h"
#include "common/text.h"
#include "common/tree_walk.h"
#include "core/app.h"
#include "files/activity_log.h"
#include "files/file_stat.h"
#include "files/files_state.h"
#include "files/path_check.h"

namespace mirval::files {

Result<ordered_json> fs_list(App& app, std::string dir) {
  const std::string folder = TRY(resolve_authorized_path(app, dir, PathMode::MustExist));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error("not a directory");
  const ProgramFolders& program = app.state<FilesState>()->program;
  ordered_json out = ordered_json::array();
  TRY(list_dir(folder, [&](int dir_fd, const char* name) {
    std::string path = join_path(folder, name);
    if (!program.is_folder_at(path, dir_fd, name))
      out.push_back(stat_json(listed_entry(app, path, dir_fd, name)));
    return WalkStep::Continue;
  }));
  return out;
}

Result<json> fs_read(App& app, std::string path) {
  const std::string file = TRY(resolve_authorized_path(app, path, PathMode::MustExist));
  // The whole text goes back in one reply; one byte past the limit is all that is ever read.
  auto read = TRY(read_regular_file(file, MAX_PAGE_READ_BYTES));
  if (read.over_limit) return Error("file too large");
  log_fs_activity(app, "read", path_text(file), true);
  return json(lossy_utf8(read.bytes));
}

Result<ordered_json> fs_stat(App& app, std::string path) {
  const std::string entry = TRY(resolve_authorized_path(app, path, PathMode::MustExist));
  return stat_json(stat_entry(entry));
}

// The reply's text is written straight from the log: a million lines cost no million values.
Result<ordered_json> fs_activity(App& app, std::uint64_t limit) {
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
  return raw_json_text(activity_reply_text(app.state<FilesState>()->activity_file, count));
}

}  // namespace mirval::files
