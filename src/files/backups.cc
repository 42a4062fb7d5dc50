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
#include "files/path_check.h"
#include "lib/app.h"
#include "lib/app_paths.h"
#include "platform/platform.h"

namespace mirval::files {
namespace {

constexpr std::size_t MAX_EXTENSION = 32;
constexpr int MAX_NUMBERED_COPIES = 10000;

// The longest prefix of valid UTF-8 `text` of at most `max_bytes` that ends on a boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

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
  return std::string(utf8_prefix(out, NAME_MAX));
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
  return prefix + std::string(utf8_prefix(stem, room)) + suffix + std::string(extension);
}

bool backup_file_history(App& app, std::string_view subfolder, std::string_view path) {
  // Without the user's local data folder, app_data_dir() would fall back to the current folder.
  if (!app.platform().known_folders->local_app_data()) return false;
  const std::string dir =
      join_path(join_path(app_data_dir(app), "file-history"), history_folder_name(subfolder));
  if (!create_dirs(dir)) return false;
  auto source = open_regular_file(path);
  if (!source) return false;
  auto target_dir = open_dir_nofollow(dir);
  if (!target_dir) return false;

  long name_max = ::fpathconf(target_dir->get(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  const std::int64_t now = app.clock().unix_seconds();
  const std::string_view last = last_component(path);
  const std::string file_name = last.empty() ? std::string("file") : path_text(last);
  const int folder = target_dir->get();
  auto temp = create_temp_at(folder, source->st.st_mode & 0666);
  if (!temp) return false;
  auto discard = [&] {
    (void)::unlinkat(folder, temp->name.c_str(), 0);
    return false;
  };
  // The copy takes its name only once it is whole, so a crash or a full disk in the middle
  // never leaves a part of the old content under a copy's name.
  if (!copy_all(source->fd.get(), temp->fd.get()) || checked_fsync(temp->fd.get()) != 0 ||
      ::close(temp->fd.release()) != 0)
    return discard();
  for (int number = 1; number <= MAX_NUMBERED_COPIES; ++number) {
    const std::string name =
        history_copy_name(now, file_name, number, static_cast<std::size_t>(name_max));
    if (injected_fault(FileOp::Rename) != 0) return discard();
    if (::renameat2(folder, temp->name.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EEXIST) return discard();
  }
  return discard();
}

Result<void> delete_to_recycle_bin(App& app, std::string_view path) {
  auto& trash = app.platform().trash;
  if (!trash || !trash->move_to_trash(path)) return Error("recycle failed");
  return {};
}

}  // namespace mirval::files
