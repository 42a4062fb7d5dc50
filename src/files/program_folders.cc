#include "files/program_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>

#include "common/failure.h"
#include "common/file_io.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "files/path_check.h"
#include "platform/platform.h"

namespace mirval::files {
namespace {

// Deeper than any path can be; only a file system that loops would get there.
constexpr int MAX_PARENT_STEPS = 4096;

Result<ProgramFolder> open_program_folder(const std::string& dir) {
  TRY(create_private_dirs(dir));
  ProgramFolder out;
  out.path = TRY(canonical_path(dir));
  // Made by an older version under the usual umask, the folder and its copies were readable by
  // every user.
  tighten_private_tree(out.path);
  // The held descriptor also keeps the inode in use, so no other folder can take its number.
  out.fd = UniqueFd(::open(out.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out.fd.valid()) return Error::from_errno(errno);
  struct stat st {};
  if (::fstat(out.fd.get(), &st) != 0) return Error::from_errno(errno);
  out.id = entry_id(st);
  return out;
}

// True when `target` is the folder open at `fd` or one of its parents, as the folders now lie.
bool folder_or_parent_is(int fd, EntryId target) {
  UniqueFd at(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!at.valid() || ::fstat(at.get(), &st) != 0) return false;
  for (int step = 0; step < MAX_PARENT_STEPS; ++step) {
    if (entry_id(st) == target) return true;
    UniqueFd parent(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat parent_st {};
    if (!parent.valid() || ::fstat(parent.get(), &parent_st) != 0) return false;
    // The root is its own parent.
    if (entry_id(parent_st) == entry_id(st)) return false;
    at = std::move(parent);
    st = parent_st;
  }
  return false;
}

}  // namespace

ProgramFolders ProgramFolders::resolve(App& app) {
  ProgramFolders out;
  // Without a local data folder app_data_dir() falls back to ".", which is no folder of ours.
  if (app.platform().known_folders->local_app_data()) {
    auto local = open_program_folder(app_data_dir(app));
    if (local) {
      out.m_local = std::move(*local);
    } else {
      out.m_local_error = std::move(local).error();
    }
  }
  if (auto roaming = roaming_dir(app)) {
    if (auto opened = open_program_folder(*roaming)) out.m_roaming = std::move(*opened);
  }
  // The web views' cache holds the service's replies (conversations among them) and the
  // engine's HSTS list; the engine makes its folders under the umask, so the root is made
  // private first and what an older version left open is closed.
  if (auto cache = cache_dir(app)) {
    if (auto opened = open_program_folder(*cache)) {
      out.m_cache = std::move(*opened);
    } else {
      report_failure("the cache folder was not made private", opened.error());
    }
  }
  return out;
}

bool ProgramFolders::is_folder(const EntryId& id) const {
  for (const auto* folder : {&m_local, &m_roaming, &m_cache}) {
    if (*folder && (*folder)->id == id) return true;
  }
  return false;
}

bool ProgramFolders::path_in_folder(std::string_view path) const {
  for (const auto* folder : {&m_local, &m_roaming, &m_cache}) {
    if (*folder && path_inside(path, (*folder)->path)) return true;
  }
  return false;
}

bool ProgramFolders::reaches(std::string_view path) const {
  if (!m_local && !m_roaming && !m_cache) return false;
  if (path_in_folder(path)) return true;
  // The entry and each parent in turn: a folder of ours moved under another name is still ours.
  std::string at(path);
  for (;;) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0 && is_folder(entry_id(st))) return true;
    const auto slash = at.rfind('/');
    if (slash == std::string::npos || at == "/") return false;
    at.resize(slash == 0 ? 1 : slash);
  }
}

bool ProgramFolders::inside(std::string_view path) const {
  if (!m_local && !m_roaming && !m_cache) return false;
  for (const auto* folder : {&m_local, &m_roaming, &m_cache}) {
    if (*folder && path_inside((*folder)->path, path)) return true;
  }
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  for (const auto* folder : {&m_local, &m_roaming, &m_cache}) {
    if (*folder && folder_or_parent_is((*folder)->fd.get(), entry_id(st))) return true;
  }
  return false;
}

bool ProgramFolders::is_folder_at(std::string_view path, int dir_fd, const char* name) const {
  if (!m_local && !m_roaming && !m_cache) return false;
  if (path_in_folder(path)) return true;
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
         is_folder(entry_id(st));
}

}  // namespace mirval::files
