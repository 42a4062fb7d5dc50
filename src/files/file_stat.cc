#include "files/file_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

#include "common/safe_fs.h"
#include "files/path_check.h"

namespace mirval::files {
namespace {

FileStat from_stat(std::string_view path, const struct stat* st) {
  FileStat out;
  out.path = path_text(path);
  out.name = path_text(last_component(path));
  if (st) {
    out.is_dir = S_ISDIR(st->st_mode);
    out.size = static_cast<std::uint64_t>(st->st_size);
    out.modified = st->st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st->st_mtim.tv_sec) : 0;
  }
  return out;
}

}  // namespace

FileStat stat_entry(std::string_view path) {
  struct stat st {};
  // The folders of the path are opened without following links, so a folder swapped for a link
  // after the path check cannot show the details of an entry outside the folders. The last
  // component is followed, as the details of a link's target are what is asked for.
  auto parent = open_parent_nofollow(path);
  bool ok = false;
  if (parent) {
    ok = ::fstatat(parent->fd.get(), parent->name.c_str(), &st, 0) == 0;
  } else if (parent.error().os_code == EINVAL) {
    // "/" has no last component to open a parent for.
    ok = ::stat(std::string(path).c_str(), &st) == 0;
  }
  return from_stat(path, ok ? &st : nullptr);
}

FileStat stat_entry_at(std::string_view path, int dir_fd, const char* at_name) {
  struct stat st {};
  const bool ok = ::fstatat(dir_fd, at_name, &st, 0) == 0;
  return from_stat(path, ok ? &st : nullptr);
}

FileStat listed_entry(App& app, const std::string& path, int dir_fd, const char* at_name) {
  struct stat st {};
  if (::fstatat(dir_fd, at_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return stat_entry_at(path, dir_fd, at_name);
  auto target = resolve_authorized_path(app, path, PathMode::MustExist);
  if (!target) return from_stat(path, nullptr);
  // The details of the target that was checked, reached without following a link on the way.
  FileStat out = stat_entry(*target);
  out.path = path_text(path);
  out.name = path_text(last_component(path));
  return out;
}

ordered_json stat_json(const FileStat& stat) {
  ordered_json out = ordered_json::object();
  out["path"] = stat.path;
  out["name"] = stat.name;
  out["is_dir"] = stat.is_dir;
  out["size"] = stat.size;
  out["modified"] = stat.modified;
  return out;
}

std::string write_stat_entry(const FileStat& stat) { return dump_json(stat_json(stat)); }

}  // namespace mirval::files
