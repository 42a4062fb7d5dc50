#include "common/safe_fs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "common/fault_injection.h"

namespace mirval {
namespace {

constexpr const char* NOT_REGULAR = "not a regular file";

Error errno_error() { return Error::from_errno(errno); }

// The kind check shared by every operation on an existing file: a link at the last component
// is refused like O_NOFOLLOW would refuse it.
Result<void> require_regular(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return Error::from_errno(ELOOP);
  if (S_ISDIR(st.st_mode)) return Error::from_errno(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(NOT_REGULAR);
  return {};
}

Result<struct stat> lstat_at(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_error();
  return st;
}

// Removes the file we created at `name`, unless something else has taken the name since.
void remove_own_file(int dir_fd, const std::string& name, int fd) {
  struct stat ours {
  }, there{};
  if (::fstat(fd, &ours) != 0) return;
  if (::fstatat(dir_fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (ours.st_dev == there.st_dev && ours.st_ino == there.st_ino)
    (void)::unlinkat(dir_fd, name.c_str(), 0);
}

void sync_dir(int dir_fd) {
  UniqueFd readable(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) (void)checked_fsync(readable.get());
}

Result<std::string> temp_name() {
  std::uint8_t raw[8] = {};
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) return errno_error();
  static constexpr char HEX[] = "0123456789abcdef";
  std::string name = ".mirval-";
  for (auto b : raw) {
    name += HEX[b >> 4];
    name += HEX[b & 15];
  }
  return name;
}

}  // namespace

Result<UniqueFd> open_dir_nofollow(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return Error::from_errno(EINVAL);
  // One call walks the whole path refusing every link, where the walk below costs two calls a
  // folder. Any refusal, or a kernel without the call, goes through the walk, so what fails is
  // told the same way either way.
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const std::string text(path);
  const long fast = ::syscall(SYS_openat2, AT_FDCWD, text.c_str(), &how, sizeof how);
  if (fast >= 0) return UniqueFd(static_cast<int>(fast));
  UniqueFd dir(::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno_error();
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string part(path.substr(i, end - i));
    i = end + 1;
    if (part.empty() || part == ".") continue;
    // With O_PATH and O_NOFOLLOW a link opens as itself, which O_DIRECTORY then refuses.
    UniqueFd next(::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return errno_error();
    dir = std::move(next);
  }
  return dir;
}

Result<ParentDir> open_parent_nofollow(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Error::from_errno(EINVAL);
  std::string_view parent = slash == std::string_view::npos ? "." : path.substr(0, slash);
  if (slash == 0) parent = "/";
  ParentDir out;
  out.fd = TRY(open_dir_nofollow(parent));
  out.name = std::string(name);
  return out;
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<EntryId> entry_id_nofollow(std::string_view path) {
  auto parent = open_parent_nofollow(path);
  if (!parent) {
    // "/" has no last component to open a parent for.
    if (parent.error().os_code != EINVAL || path.find_first_not_of('/') != std::string_view::npos)
      return std::move(parent).error();
    struct stat st {};
    if (::lstat("/", &st) != 0) return errno_error();
    return entry_id(st);
  }
  return entry_id(TRY(lstat_at(parent->fd.get(), parent->name)));
}

Result<void> verify_entry(std::string_view path, EntryId checked) {
  const EntryId walked = TRY(entry_id_nofollow(path));
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0) return errno_error();
  if (walked != checked || entry_id(st) != checked) return Error("changed after the check");
  return {};
}

Result<void> verify_entry_at(int dir_fd, const std::string& name, std::string_view path,
                             EntryId checked) {
  TRY(verify_entry(path, checked));
  if (entry_id(TRY(lstat_at(dir_fd, name))) != checked) return Error("changed after the check");
  return {};
}

namespace {

// Checks the entry before opening it, so neither a folder nor a FIFO is ever opened for reading;
// `too_large` decides from the details alone when the file is not wanted.
Result<RegularFile> open_checked(std::string_view path, std::size_t too_large, bool& refused) {
  auto parent = TRY(open_parent_nofollow(path));
  const struct stat before = TRY(lstat_at(parent.fd.get(), parent.name));
  TRY(require_regular(before));
  refused = static_cast<std::uint64_t>(before.st_size) > too_large;
  RegularFile out;
  if (refused) return out;
  // O_NONBLOCK: should a FIFO take the name after the check, opening it does not wait.
  out.fd = UniqueFd(::openat(parent.fd.get(), parent.name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!out.fd.valid()) return errno_error();
  if (::fstat(out.fd.get(), &out.st) != 0) return errno_error();
  TRY(require_regular(out.st));
  return out;
}

}  // namespace

Result<RegularFile> open_regular_file(std::string_view path) {
  bool refused = false;
  return open_checked(path, std::numeric_limits<std::size_t>::max(), refused);
}

Result<BoundedRead> read_regular_file(std::string_view path, std::size_t limit) {
  BoundedRead out;
  auto file = TRY(open_checked(path, limit, out.over_limit));
  if (out.over_limit || static_cast<std::uint64_t>(file.st.st_size) > limit) {
    out.over_limit = true;
    return out;
  }
  // The file may grow after fstat: read one byte past the limit to notice it.
  const std::size_t cap = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  out.bytes.resize(std::min<std::size_t>(cap, static_cast<std::size_t>(file.st.st_size) + 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.bytes.size()) {
      if (out.bytes.size() >= cap) break;
      out.bytes.resize(std::min(cap, out.bytes.size() * 2 + 4096));
    }
    ssize_t n = ::read(file.fd.get(), out.bytes.data() + filled, out.bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.bytes.resize(filled);
  out.over_limit = filled > limit;
  return out;
}

Result<UniqueFd> create_exclusive_at(int dir_fd, const std::string& name, mode_t mode) {
  UniqueFd fd(
      ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return errno_error();
  return fd;
}

Result<TempFile> create_temp_at(int dir_fd, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    TempFile out;
    out.name = TRY(temp_name());
    auto created = create_exclusive_at(dir_fd, out.name, mode);
    if (created) {
      out.fd = std::move(*created);
      return out;
    }
    if (created.error().os_code != EEXIST || attempt >= 16) return std::move(created).error();
  }
}

Result<void> create_file_exclusive(std::string_view path, std::string_view bytes, mode_t mode) {
  auto parent = TRY(open_parent_nofollow(path));
  auto fd = TRY(create_exclusive_at(parent.fd.get(), parent.name, mode));
  auto written = write_all(fd.get(), bytes);
  if (written && checked_fsync(fd.get()) != 0) written = errno_error();
  if (!written) {
    remove_own_file(parent.fd.get(), parent.name, fd.get());
    return written;
  }
  if (::close(fd.release()) != 0) return errno_error();
  return {};
}

Result<void> create_dir_exclusive(std::string_view path, mode_t mode) {
  auto parent = TRY(open_parent_nofollow(path));
  if (::mkdirat(parent.fd.get(), parent.name.c_str(), mode) != 0) return errno_error();
  return {};
}

Result<void> rename_no_replace(std::string_view from, std::string_view to) {
  auto source = TRY(open_parent_nofollow(from));
  auto target = TRY(open_parent_nofollow(to));
  if (int error = injected_fault(FileOp::Rename)) return Error::from_errno(error);
  if (::renameat2(source.fd.get(), source.name.c_str(), target.fd.get(), target.name.c_str(),
                  RENAME_NOREPLACE) != 0)
    return errno_error();
  return {};
}

namespace {

// The file `name` of the open folder `dir`, opened for writing without truncating it.
Result<UniqueFd> open_for_writing_at(int dir, const std::string& name) {
  TRY(require_regular(TRY(lstat_at(dir, name))));
  UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno_error();
  return fd;
}

}  // namespace

Result<struct stat> writable_file(std::string_view path) {
  auto parent = TRY(open_parent_nofollow(path));
  auto fd = TRY(open_for_writing_at(parent.fd.get(), parent.name));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_error();
  TRY(require_regular(st));
  return st;
}

Result<void> rename_no_replace_at(int from_dir, const std::string& from, int to_dir,
                                  const std::string& to) {
  int error = injected_fault(FileOp::Rename);
  if (error == 0 && ::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  if (error == 0) error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return Error::from_errno(error);
  // The exclusive create makes the name ours; a plain rename then replaces only that. A folder
  // replaces only an empty folder.
  const bool folder = S_ISDIR(TRY(lstat_at(from_dir, from)).st_mode);
  if (folder) {
    if (::mkdirat(to_dir, to.c_str(), 0700) != 0) return errno_error();
  } else {
    TRY(create_exclusive_at(to_dir, to, 0600));
  }
  if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) {
    const int code = errno;
    (void)::unlinkat(to_dir, to.c_str(), folder ? AT_REMOVEDIR : 0);
    return Error::from_errno(code);
  }
  return {};
}

Result<void> replace_file_atomic(std::string_view path, std::string_view bytes) {
  auto parent = TRY(open_parent_nofollow(path));
  const int dir = parent.fd.get();
  const struct stat st = TRY(lstat_at(dir, parent.name));
  TRY(require_regular(st));
  // A rename needs only the folder's permission; the user must be able to write the file itself.
  (void)TRY(open_for_writing_at(dir, parent.name));

  auto [fd, temp] = TRY(create_temp_at(dir, 0600));
  auto fail = [&](Error error) {
    (void)::unlinkat(dir, temp.c_str(), 0);
    return error;
  };
  if (auto r = write_all(fd.get(), bytes); !r) return fail(r.error());
  // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  bool same_owner = ::fchown(fd.get(), st.st_uid, st.st_gid) == 0;
  if (!same_owner) (void)::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid);
  const mode_t mode = st.st_mode & (same_owner ? 07777 : 0777);
  if (::fchmod(fd.get(), mode) != 0) return fail(errno_error());
  if (checked_fsync(fd.get()) != 0) return fail(errno_error());
  if (::close(fd.release()) != 0) return fail(errno_error());
  if (int error = injected_fault(FileOp::Rename)) return fail(Error::from_errno(error));
  if (::renameat(dir, temp.c_str(), dir, parent.name.c_str()) != 0) return fail(errno_error());
  sync_dir(dir);
  return {};
}

Result<void> overwrite_file_in_place(std::string_view path, std::string_view bytes) {
  auto parent = TRY(open_parent_nofollow(path));
  auto fd = TRY(open_for_writing_at(parent.fd.get(), parent.name));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_error();
  TRY(require_regular(st));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = checked_pwrite(fd.get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) return errno_error();
  if (checked_fsync(fd.get()) != 0) return errno_error();
  if (::close(fd.release()) != 0) return errno_error();
  return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = checked_write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> copy_all(int from, int to) {
  for (;;) {
    if (int error = injected_fault(FileOp::Copy)) return Error::from_errno(error);
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // Older kernels and some file systems cannot copy between these two files in the kernel.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return errno_error();
  }
  char buffer[65536];
  for (;;) {
    if (int error = injected_fault(FileOp::Copy)) return Error::from_errno(error);
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0) return {};
    TRY(write_all(to, std::string_view(buffer, static_cast<std::size_t>(n))));
  }
}

}  // namespace mirval
