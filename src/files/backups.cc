#include "files/backups.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "common/clock.h"
#include "common/fault_injection.h"
#include "common/file_io.h"
#include "common/number.h"
#include "common/safe_fs.h"
#include "common/text.h"
#include "core/app.h"
#include "files/files_state.h"
#include "files/path_check.h"
#include "platform/platform.h"

namespace mirval::files {
namespace {

constexpr std::size_t MAX_EXTENSION = 32;
constexpr int MAX_NUMBERED_COPIES = 10000;

}  // namespace

std::string history_folder_name(std::string_view subfolder) {
  std::string out = lossy_utf8(subfolder);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
      c = '_';
  }
  if (out.empty() || out == "." || out == "..")
    out = std::string(std::max<std::size_t>(out.size(), 1), '_');
  return std::string(truncate_bytes(out, NAME_MAX));
}

std::string history_copy_name(std::int64_t unix_seconds, std::string_view file_name, int number,
                              std::size_t max_bytes) {
  const std::string prefix = format_integer(unix_seconds) + "-";
  const std::string suffix = number > 1 ? " (" + format_integer(number) + ")" : "";
  std::string_view stem = file_name;
  std::string_view extension;
  if (auto dot = file_name.rfind('.');
      dot != std::string_view::npos && dot > 0 && file_name.size() - dot <= MAX_EXTENSION) {
    stem = file_name.substr(0, dot);
    extension = file_name.substr(dot);
  }
  if (prefix.size() + suffix.size() + extension.size() >= max_bytes) {
    // No room for any of the stem beside the extension: shorten the whole name instead.
    stem = file_name;
    extension = {};
  }
  const std::size_t used = prefix.size() + suffix.size() + extension.size();
  const std::size_t room = used < max_bytes ? max_bytes - used : 0;
  return prefix + std::string(truncate_bytes(stem, room)) + suffix + std::string(extension);
}

namespace {

Error backup_error(const Error& cause) {
  return Error(BACKUP_FAILED + cause.message, cause.os_code);
}
Error backup_errno(int code) { return backup_error(Error::from_errno(code)); }

// The folder `name` inside `dir`, made when missing; a link in its place is refused.
Result<UniqueFd> open_or_make_dir(int dir, const std::string& name) {
  if (::mkdirat(dir, name.c_str(), PRIVATE_DIR_MODE) != 0 && errno != EEXIST)
    return Error::from_errno(errno);
  UniqueFd fd(::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return Error::from_errno(errno);
  return fd;
}

}  // namespace

Result<bool> backup_file_history(App& app, std::string_view subfolder, std::string_view path) {
  const ProgramFolders& program = app.state<FilesState>()->program;
  const auto& local = program.local();
  if (!local) {
    if (const auto& error = program.local_error()) return backup_error(*error);
    return false;
  }
  // The program's folder is trusted and opened from its resolved path, links on the way
  // followed; inside it nothing is followed.
  UniqueFd local_fd(::open(local->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!local_fd.valid()) return backup_errno(errno);
  auto history = open_or_make_dir(local_fd.get(), "file-history");
  if (!history) return backup_error(history.error());
  auto target_dir = open_or_make_dir(history->get(), history_folder_name(subfolder));
  if (!target_dir) return backup_error(target_dir.error());
  auto source = open_regular_file(path);
  if (!source) return backup_error(source.error());

  long name_max = ::fpathconf(target_dir->get(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  const std::int64_t now = app.clock().unix_seconds();
  const std::string_view last = last_component(path);
  const std::string file_name = last.empty() ? std::string("file") : path_text(last);
  const int folder = target_dir->get();
  // The copy is the user's alone whoever may read the file itself: it keeps content that a
  // private folder elsewhere protected.
  auto temp = create_temp_at(folder, PRIVATE_FILE_MODE);
  if (!temp) return backup_error(temp.error());
  auto discard = [&](const Error& error) -> Result<bool> {
    (void)::unlinkat(folder, temp->name.c_str(), 0);
    return backup_error(error);
  };
  // The copy takes its name only once it is whole, so a crash or a full disk in the middle
  // never leaves a part of the old content under a copy's name.
  if (auto copied = copy_all(source->fd.get(), temp->fd.get()); !copied)
    return discard(copied.error());
  if (checked_fsync(temp->fd.get()) != 0 || ::close(temp->fd.release()) != 0)
    return discard(Error::from_errno(errno));
  for (int number = 1; number <= MAX_NUMBERED_COPIES; ++number) {
    const std::string name =
        history_copy_name(now, file_name, number, static_cast<std::size_t>(name_max));
    auto renamed = rename_no_replace_at(folder, temp->name, folder, name);
    if (renamed) return true;
    if (renamed.error().os_code != EEXIST) return discard(renamed.error());
  }
  return discard(Error::from_errno(EEXIST));
}

Result<void> delete_to_recycle_bin(App& app, const CheckedEntry& entry) {
  auto& trash = app.platform().trash;
  if (!trash) return Error(RECYCLE_FAILED);
  // The trash moves the entry out of this folder, never by the path's text: a folder on the way
  // swapped for a link since the check cannot send something else there.
  auto parent = open_parent_nofollow(entry.path);
  if (!parent) return Error(RECYCLE_FAILED);
  const platform::TrashEntry what{parent->fd.get(), parent->name, entry.id, entry.path,
                                  app.clock().unix_seconds()};
  if (!trash->move_to_trash(what)) return Error(RECYCLE_FAILED);
  return {};
}

}  // namespace mirval::files
