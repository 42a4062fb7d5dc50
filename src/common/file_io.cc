/*
 * Reads and writes files for the program's state and the user's files: whole-file reads under a
 * size cap, replacement through a temporary file renamed into place and synced, log appends that
 * take back a partial line, and creation and tightening of owner-only folders. Writes and fsyncs
 * go through the fault-injection wrappers so tests can fail them.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "common/fault_injection.h"
#include "common/safe_fs.h"
#include "common/text.h"
#include "common/tree_walk.h"
#include "common/unique_fd.h"

namespace mirval {

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps open from hanging on a FIFO; such a file is then refused as not regular.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Error::from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error::from_errno(errno);
  if (S_ISDIR(st.st_mode)) return Error::from_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  // The stated size is checked first, so an oversized file fails before any read; the loop checks
  // again as bytes arrive.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return Error(std::string(FILE_TOO_LARGE));
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > max_bytes - out.size())
      return Error(std::string(FILE_TOO_LARGE));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> read_trimmed_text(const std::string& path, std::size_t max_bytes) {
  auto bytes = read_file(path, max_bytes);
  // A read failure and text that is not valid UTF-8 both give nullopt.
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::string(trim_white_space(*bytes));
}

Result<void> write_file(const std::string& path, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return Error::from_errno(errno);
  TRY(write_all(fd.get(), bytes));
  // release() hands the descriptor over so UniqueFd does not close it again; a failing close
  // counts as a failed write.
  if (::close(fd.release()) != 0) return Error::from_errno(errno);
  return {};
}

Result<void> write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode) {
  // The temporary file is in the target's folder, so rename replaces the target within one file
  // system and readers see the old content or the new, never a part.
  std::string temp = path + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return Error::from_errno(errno);
  auto fail = [&](int code) {
    ::unlink(temp.c_str());
    return Error::from_errno(code);
  };
  // mkostemp creates the file with mode 0600, so the requested mode is set explicitly; from here
  // on each failure removes the temporary file before returning.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (auto r = write_all(fd.get(), bytes); !r) return fail(r.error().os_code);
  if (checked_fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (int error = injected_fault(FileOp::Rename)) return fail(error);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // The new name survives a power cut only once the folder is synced too. Best effort: the new
  // content is in place either way, so a failure here must not report the save as failed.
  const std::size_t slash = path.rfind('/');
  // Example: "a.json" gives ".", "/a.json" gives "/", "/x/y/a.json" gives "/x/y".
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return {};
}

Result<void> write_user_file_atomic(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Every later step works relative to this descriptor, so the temporary file, the rename and the
  // sync stay in one folder even if its path changes meanwhile.
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Error::from_errno(errno);
  struct stat old {};
  const bool replacing =
      ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  // The kernel filters the mode of a new file through the umask (and a default ACL).
  auto temp = TRY(create_temp_at(dir.get(), 0666));
  auto fail = [&](int code) {
    (void)::unlinkat(dir.get(), temp.name.c_str(), 0);
    return Error::from_errno(code);
  };
  // The replaced file's read and write bits carry over, its execute and special bits do not: 0755
  // becomes 0644.
  if (replacing && ::fchmod(temp.fd.get(), old.st_mode & 0666) != 0) return fail(errno);
  if (auto r = write_all(temp.fd.get(), bytes); !r) return fail(r.error().os_code);
  if (checked_fsync(temp.fd.get()) != 0) return fail(errno);
  if (::close(temp.fd.release()) != 0) return fail(errno);
  if (int error = injected_fault(FileOp::Rename)) return fail(error);
  if (::renameat(dir.get(), temp.name.c_str(), dir.get(), name.c_str()) != 0) return fail(errno);
  // A descriptor opened with O_PATH cannot be synced, so the folder is opened again, readable, for
  // fsync.
  UniqueFd readable(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) (void)::fsync(readable.get());
  return {};
}

Result<void> append_log_line(const std::string& path, std::string_view line) {
  // The program's appends take turns, so a part of a line can be taken back before another
  // line follows it.
  static std::mutex appending;
  std::lock_guard lock(appending);
  // O_NONBLOCK: a FIFO put in the log's place must not hold the writer until a reader comes.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     PRIVATE_FILE_MODE));
  if (!fd.valid()) return Error::from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error::from_errno(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return Error("the log " + path + " is not a regular file of the user's own");
  std::string joined;
  if (st.st_size > 0) {
    // Reading needs a descriptor of its own: this one was opened for writing only.
    UniqueFd reader(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Where the last byte cannot be read, a line end too many costs an empty line at most.
    char last = 0;
    // Example: a log ending in "abc" with no line end gets "\n" before the new line, so the new
    // line starts on its own.
    if (!reader.valid() || ::pread(reader.get(), &last, 1, st.st_size - 1) != 1 || last != '\n') {
      joined.reserve(line.size() + 1);
      joined.push_back('\n');
      joined.append(line);
      line = joined;
    }
  }
  ssize_t n;
  do {
    n = checked_write(fd.get(), line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Error::from_errno(errno);
  // The offset is at the end of what was written.
  if (static_cast<std::size_t>(n) < line.size()) {
    // Example: a 100-byte log and a 21-byte line of which 10 bytes are written: the offset is 110,
    // and the file is cut back to 100.
    const off_t end = ::lseek(fd.get(), 0, SEEK_CUR);
    if (end >= n) (void)::ftruncate(fd.get(), end - n);
    return Error::from_errno(ENOSPC);
  }
  return {};
}

Result<void> ensure_private_dir(const std::string& path) {
  // An existing path passes here and is checked below: lstat refuses a symbolic link, and the
  // folder must be the user's with no group or other bits.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Error::from_errno(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return Error("the folder " + path + " is not the user's own");
  return {};
}

Result<std::string> private_temp_dir(const std::string& temp_dir, std::string_view name) {
  // Example: "/tmp" and "app" for user id 1000 give "/tmp/app-1000".
  std::string dir = join_path(temp_dir, std::string(name) + "-" + std::to_string(::getuid()));
  TRY(ensure_private_dir(dir));
  return dir;
}

namespace {

Result<void> make_dirs(const std::string& path, mode_t mode) {
  if (path.empty()) return {};
  std::string partial;
  std::size_t i = 0;
  // Example: "/x/y" makes "/x", then "/x/y"; the empty prefix before the leading slash is skipped.
  // Folders that already exist keep their mode.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    i = slash + 1;
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), mode) == 0) {
      // The umask takes bits off, never adds any; chmod sets exactly the mode asked for.
      if (mode == PRIVATE_DIR_MODE) (void)::chmod(partial.c_str(), mode);
    } else if (errno != EEXIST) {
      return Error::from_errno(errno);
    }
  }
  struct stat st {};
  // stat follows links, so the path may end in a link to a folder.
  if (::stat(path.c_str(), &st) != 0) return Error::from_errno(errno);
  if (!S_ISDIR(st.st_mode)) return Error::from_errno(ENOTDIR);
  return {};
}

}  // namespace

Result<void> create_dirs(const std::string& path) { return make_dirs(path, 0755); }

Result<void> create_private_dirs(const std::string& path) {
  return make_dirs(path, PRIVATE_DIR_MODE);
}

void tighten_private_tree(const std::string& path) {
  struct stat top {};
  if (::lstat(path.c_str(), &top) != 0 || !S_ISDIR(top.st_mode) || top.st_uid != ::geteuid())
    return;
  // A root without group or other bits is taken as already tightened and not walked, which holds
  // because the root is changed last.
  if ((top.st_mode & 077) == 0) return;
  walk_tree(path, [&](const WalkEntry& entry) {
    if (entry.kind == EntryKind::Link) return WalkStep::Continue;
    struct stat st {};
    // Links and entries owned by others are left alone; for the rest the mask 07700 keeps the
    // owner's and special bits and drops group and other bits.
    if (::fstatat(entry.dir_fd, entry.at_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())
      return WalkStep::Skip;
    // The root is closed last, so a walk cut short is walked again at the next start.
    if (entry.path != path && (st.st_mode & 077) != 0)
      (void)::fchmodat(entry.dir_fd, entry.at_name, st.st_mode & 07700, 0);
    return WalkStep::Continue;
  });
  (void)::chmod(path.c_str(), top.st_mode & 07700);
}

Result<void> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Error::from_errno(errno);
  return {};
}

Result<void> remove_file_if_present(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Error::from_errno(errno);
  return {};
}

bool path_exists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> canonical_path(const std::string& path) {
  // Given no buffer, realpath allocates the result with malloc; it is freed once copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return Error::from_errno(errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // Example: "a" and "b" give "a/b", as do "a/" and "b"; an empty folder gives "b" alone.
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace mirval
