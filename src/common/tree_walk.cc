#include "common/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/safe_fs.h"
#include "common/unique_fd.h"

namespace mirval {
namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// An entry read ahead from a folder whose listing had to be closed.
struct ReadAhead {
  std::string name;
  unsigned char type;
};

// One folder of the walk: its listing while it is open, or, once closed to stay within the
// descriptor budget, the entries it had left and (when the walk is back at it) the folder
// reopened for the *at calls.
struct Level {
  DIR* dir = nullptr;
  UniqueFd reopened;
  std::vector<ReadAhead> ahead;
  std::size_t next = 0;
  std::size_t path_length = 0;
  std::string name;  // its name in the folder above it ("" for the root)
  EntryId id;

  bool holds_descriptor() const { return dir != nullptr || reopened.valid(); }
  int fd() const { return dir ? ::dirfd(dir) : reopened.get(); }
  void close() {
    if (dir) ::closedir(dir);
    dir = nullptr;
    reopened.reset();
  }
};

// The folders one walk may hold open: a quarter of the process's descriptors at most, so the
// walk never takes the last ones from the other threads, and never more than MAX_OPEN_LEVELS.
std::size_t open_level_budget() {
  struct rlimit limit {};
  std::size_t share = MAX_OPEN_LEVELS;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    share = static_cast<std::size_t>(limit.rlim_cur / 4);
  return std::max<std::size_t>(1, std::min(share, MAX_OPEN_LEVELS));
}

// Closes the listing of the shallowest level that still holds one, keeping what it had left
// to list.
void close_shallowest(std::vector<Level>& levels) {
  for (auto& level : levels) {
    if (!level.dir) continue;
    while (const dirent* entry = ::readdir(level.dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      level.ahead.push_back({entry->d_name, entry->d_type});
    }
    level.close();
    return;
  }
}

// Opens the top level again, walking down from the deepest level that is still open (or from
// the root's path) by the saved names without following a link, and checking that each folder
// is still the one the walk left: a folder swapped meanwhile ends that part of the walk.
bool reopen_top(std::vector<Level>& levels, const std::string& root) {
  std::size_t from = levels.size() - 1;
  while (from > 0 && !levels[from - 1].holds_descriptor()) --from;
  UniqueFd at;
  if (from == 0) {
    auto opened = open_dir_nofollow(root);
    if (!opened) return false;
    at = UniqueFd(::openat(opened->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  } else {
    at = UniqueFd(::openat(levels[from - 1].fd(), levels[from].name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  for (std::size_t k = from;; ++k) {
    struct stat st {};
    if (!at.valid() || ::fstat(at.get(), &st) != 0 || entry_id(st) != levels[k].id) return false;
    if (k + 1 == levels.size()) break;
    at = UniqueFd(::openat(at.get(), levels[k + 1].name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  levels.back().reopened = std::move(at);
  return true;
}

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

// The level of the folder `name` in the open folder `dir_fd`, its listing open; none when it
// cannot be opened or read.
std::optional<Level> open_level(int dir_fd, const char* name) {
  DIR* dir = open_listing(dir_fd, name);
  if (!dir) return std::nullopt;
  struct stat st {};
  if (::fstat(::dirfd(dir), &st) != 0) {
    ::closedir(dir);
    return std::nullopt;
  }
  Level level;
  level.dir = dir;
  level.id = entry_id(st);
  return level;
}

// The next entry of the top level, from its listing or from what was read ahead of it; no name
// at its end.
const char* next_name(Level& top, std::string& name_buffer, unsigned char& type) {
  if (top.dir) {
    // A read error ends the listing of that folder like its end does.
    if (const dirent* entry = ::readdir(top.dir)) {
      type = entry->d_type;
      return entry->d_name;
    }
  } else if (top.next < top.ahead.size()) {
    name_buffer = std::move(top.ahead[top.next].name);
    type = top.ahead[top.next].type;
    ++top.next;
    return name_buffer.c_str();
  }
  return nullptr;
}

// What the entry `name` of `dir_fd` is, from its listing's type where the file system gives
// one; none when it must be read and cannot be.
std::optional<EntryKind> listed_kind(int dir_fd, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::Directory;
    case DT_LNK:
      return EntryKind::Link;
    case DT_UNKNOWN: {
      struct stat entry_st {};
      if (::fstatat(dir_fd, name, &entry_st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      return kind_of(entry_st.st_mode);
    }
    default:
      return EntryKind::Other;
  }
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

  const std::size_t budget = open_level_budget();
  std::vector<Level> levels;
  auto close_all = [&] {
    for (auto& level : levels) level.close();
  };
  {
    auto opened = open_dir_nofollow(root);
    if (!opened) return;
    auto level = open_level(opened->get(), ".");
    if (!level) return;
    level->path_length = root.size();
    levels.push_back(std::move(*level));
  }

  std::string path = root;
  std::string name_buffer;
  while (!levels.empty()) {
    Level& top = levels.back();
    if (!top.holds_descriptor() && !reopen_top(levels, root)) {
      levels.pop_back();
      continue;
    }
    unsigned char type = DT_UNKNOWN;
    const char* name = next_name(top, name_buffer, type);
    if (!name) {
      top.close();
      levels.pop_back();
      continue;
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const int dir_fd = top.fd();

    const auto listed = listed_kind(dir_fd, name, type);
    if (!listed) continue;
    const EntryKind kind = *listed;

    path.resize(top.path_length);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    const WalkStep step = visit(WalkEntry{path, std::string_view(name), kind, dir_fd, name});
    if (step == WalkStep::Stop) {
      close_all();
      return;
    }
    if (kind == EntryKind::Directory && step == WalkStep::Continue) {
      if (auto level = open_level(dir_fd, name)) {
        level->path_length = path.size();
        level->name = name;
        // `top` and `name` are not used past this point: the push may move them.
        levels.push_back(std::move(*level));
        const auto held = std::count_if(levels.begin(), levels.end(),
                                        [](const Level& l) { return l.holds_descriptor(); });
        if (static_cast<std::size_t>(held) > budget) close_shallowest(levels);
      }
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
