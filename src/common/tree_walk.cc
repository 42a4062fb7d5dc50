#include "common/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/safe_fs.h"

namespace mirval {
namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// One open folder of the walk and the length of its path in the shared path buffer.
struct Level {
  DIR* dir;
  std::size_t path_length;
};

// The folder opened for listing; `dir_fd` and `name` name it without following a link.
DIR* open_listing(int dir_fd, const char* name) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int code = errno;
    ::close(fd);
    errno = code;
  }
  return dir;
}

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.empty() ? path : name;
}

}  // namespace

void walk_tree(const std::string& root, const std::function<WalkStep(const WalkEntry&)>& visit) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return;
  const EntryKind root_kind = kind_of(st.st_mode);
  if (visit(WalkEntry{root, last_component(root), root_kind, AT_FDCWD, root.c_str()}) !=
          WalkStep::Continue ||
      root_kind != EntryKind::Directory)
    return;

  std::vector<Level> levels;
  auto close_all = [&] {
    for (auto& level : levels) ::closedir(level.dir);
  };
  {
    auto opened = open_dir_nofollow(root);
    if (!opened) return;
    DIR* dir = open_listing(opened->get(), ".");
    if (!dir) return;
    levels.push_back({dir, root.size()});
  }

  std::string path = root;
  while (!levels.empty()) {
    Level& top = levels.back();
    // A read error ends the listing of that folder like its end does.
    const dirent* entry = ::readdir(top.dir);
    if (!entry) {
      ::closedir(top.dir);
      levels.pop_back();
      continue;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const int dir_fd = ::dirfd(top.dir);

    EntryKind kind;
    switch (entry->d_type) {
      case DT_DIR:
        kind = EntryKind::Directory;
        break;
      case DT_LNK:
        kind = EntryKind::Link;
        break;
      case DT_UNKNOWN: {
        struct stat entry_st {};
        if (::fstatat(dir_fd, name, &entry_st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = kind_of(entry_st.st_mode);
        break;
      }
      default:
        kind = EntryKind::Other;
        break;
    }

    path.resize(top.path_length);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    const WalkStep step = visit(WalkEntry{path, std::string_view(name), kind, dir_fd, name});
    if (step == WalkStep::Stop) {
      close_all();
      return;
    }
    if (kind == EntryKind::Directory && step == WalkStep::Continue) {
      if (DIR* child = open_listing(dir_fd, name)) levels.push_back({child, path.size()});
    }
  }
}

Result<void> list_dir(std::string_view path,
                      const std::function<WalkStep(int dir_fd, const char* name)>& each) {
  auto opened = TRY(open_dir_nofollow(path));
  DIR* dir = open_listing(opened.get(), ".");
  if (!dir) return Error::from_errno(errno);
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (each(dir_fd, entry->d_name) == WalkStep::Stop) break;
  }
  ::closedir(dir);
  return {};
}

}  // namespace mirval
