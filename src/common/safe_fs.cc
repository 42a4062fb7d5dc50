#include "common/safe_fs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "common/fault_injection.h"
#include "common/hex.h"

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
  return ".mirval-" + hex_encode(raw);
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
  return rename_no_replace_at(source.fd.get(), source.name, target.fd.get(), target.name);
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

namespace {

// A file system without RENAME_NOREPLACE answers the flag itself with one of these (NFS, FUSE
// mounts, ntfs-3g).
bool lacks_rename_flags(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// A file system without hard links, or a file the kernel will not link for this user
// (fs.protected_hardlinks), answers link(2) with one of these.
bool lacks_hard_links(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

bool name_free(int dir, const std::string& name) {
  auto there = lstat_at(dir, name);
  return !there && there.error().os_code == ENOENT;
}

// Moves whatever `from` of the open folder `dir` names at this instant to a new random name
// beside it, which no other program knows: what lies there afterwards is what that one rename
// took, and it may be unlinked by that name without taking a file another program has put at
// `from` since (an editor's save lands there by a rename of its own).
Result<std::string> take_out_of_reach(int dir, const std::string& from) {
  for (int attempt = 0;; ++attempt) {
    std::string name = TRY(temp_name());
    // Without the flag a rename replaces; a random name that is already there is passed over.
    if (!name_free(dir, name) && attempt < 8) continue;
    if (::renameat(dir, from.c_str(), dir, name.c_str()) != 0) return errno_error();
    return name;
  }
}

// The new name `to` made as a copy of `from` by calls that take a name only while it is free:
// O_EXCL for a file, whose bytes, mode and times are copied, symlinkat and mknodat for a link
// and a special file. What `from` was is returned, with the copy of a file kept open.
struct MadeCopy {
  struct stat source {};
  UniqueFd copy;
};
Result<MadeCopy> make_copy_at(int from_dir, const std::string& from, int to_dir,
                              const std::string& to) {
  struct stat st = TRY(lstat_at(from_dir, from));
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(from_dir, from.c_str(), target.data(), target.size());
    if (n < 0) return errno_error();
    if (static_cast<std::size_t>(n) >= target.size()) return Error::from_errno(EAGAIN);
    target.resize(static_cast<std::size_t>(n));
    if (::symlinkat(target.c_str(), to_dir, to.c_str()) != 0) return errno_error();
    return MadeCopy{st, UniqueFd()};
  }
  if (!S_ISREG(st.st_mode)) {
    if (::mknodat(to_dir, to.c_str(), st.st_mode, st.st_rdev) != 0) return errno_error();
    return MadeCopy{st, UniqueFd()};
  }
  UniqueFd source(::openat(from_dir, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!source.valid() || ::fstat(source.get(), &st) != 0) return errno_error();
  TRY(require_regular(st));
  UniqueFd copy = TRY(create_exclusive_at(to_dir, to, 0600));
  auto fail = [&](Error why) {
    remove_own_file(to_dir, to, copy.get());
    return why;
  };
  if (auto copied = copy_all(source.get(), copy.get()); !copied) return fail(copied.error());
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(copy.get(), st.st_mode & 07777) != 0 || ::futimens(copy.get(), times) != 0 ||
      checked_fsync(copy.get()) != 0)
    return fail(errno_error());
  return MadeCopy{st, std::move(copy)};
}

// Gives the entry at `hidden` (taken out of reach) its name `from` again without replacing what
// may have come to `from` meanwhile; where that fails it stays under `hidden`, whole.
void put_back(int dir, const std::string& hidden, const std::string& from, bool links) {
  const bool named = links ? ::linkat(dir, hidden.c_str(), dir, from.c_str(), 0) == 0
                           : static_cast<bool>(make_copy_at(dir, hidden, dir, from));
  if (named) (void)::unlinkat(dir, hidden.c_str(), 0);
}

// link(2) takes the new name only while it is free, as RENAME_NOREPLACE would. The old name is
// then taken out of reach and dropped only when it still held what was linked and that has its
// new name too: a save that landed on `from` after the link is given its name back. A crash on
// the way leaves the file under both names (the old one perhaps hidden), never under neither.
Result<void> link_then_unlink(int from_dir, const std::string& from, int to_dir,
                              const std::string& to, EntryId source) {
  int error = injected_fault(FileOp::Link);
  if (error == 0 && ::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) error = errno;
  if (error != 0) return Error::from_errno(error);
  const struct stat linked = TRY(lstat_at(to_dir, to));
  auto hidden = take_out_of_reach(from_dir, from);
  // Gone already: another program took the old name away; the file has its new one.
  if (!hidden) return hidden.error().os_code == ENOENT ? Result<void>() : hidden.error();
  auto taken = lstat_at(from_dir, *hidden);
  if (taken && entry_id(*taken) == entry_id(linked) && taken->st_nlink >= 2) {
    (void)::unlinkat(from_dir, hidden->c_str(), 0);
    return {};
  }
  put_back(from_dir, *hidden, from, true);
  // The source went to `to` and a save took the old name after it: the move holds. Otherwise
  // another program renamed onto `to` in between, and the source is back where it was.
  if (taken && entry_id(linked) == source && entry_id(*taken) != source) return {};
  return Error::from_errno(EEXIST);
}

// Where nothing links, a file's new name is made as a new file of ours with O_EXCL, the one call
// of such a file system that takes a name only while it is free, and the bytes are copied into
// it; then the old name goes as on the link road. A rename over a placeholder would replace
// whatever another program renamed onto the name between the last check and the rename, and no
// check can close that instant. A crash leaves the old file whole (perhaps hidden) beside a copy.
Result<void> copy_then_unlink(int from_dir, const std::string& from, int to_dir,
                              const std::string& to) {
  const MadeCopy made = TRY(make_copy_at(from_dir, from, to_dir, to));
  const struct stat& st = made.source;
  auto hidden = take_out_of_reach(from_dir, from);
  // Gone already, or it stays where it was beside its copy, whole.
  if (!hidden) return hidden.error().os_code == ENOENT ? Result<void>() : hidden.error();
  auto taken = lstat_at(from_dir, *hidden);
  // Another program renamed onto `to` over the copy: the file goes back where it was.
  struct stat copy_st {};
  const bool copy_named =
      !made.copy.valid() || (::fstat(made.copy.get(), &copy_st) == 0 && copy_st.st_nlink > 0);
  if (!copy_named) {
    put_back(from_dir, *hidden, from, false);
    return Error::from_errno(EEXIST);
  }
  if (taken && entry_id(*taken) == entry_id(st)) {
    (void)::unlinkat(from_dir, hidden->c_str(), 0);
    return {};
  }
  // A save replaced the file after it was copied: the copy holds what was moved, the save gets
  // its name back.
  put_back(from_dir, *hidden, from, false);
  return {};
}

// A folder never links: its new name is taken by an empty folder of ours, which a plain rename
// replaces. Another program can replace an empty folder only by renaming a folder onto it, and
// a rename of ours over a folder that is not empty fails, so what could go in the last instant
// is at worst an empty folder; a file renamed onto a folder fails with EISDIR.
Result<void> rename_over_empty_folder(int from_dir, const std::string& from, int to_dir,
                                      const std::string& to) {
  if (::mkdirat(to_dir, to.c_str(), 0700) != 0) return errno_error();
  if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) {
    const int code = errno;
    (void)::unlinkat(to_dir, to.c_str(), AT_REMOVEDIR);
    return Error::from_errno(code);
  }
  return {};
}

}  // namespace

Result<void> rename_no_replace_at(int from_dir, const std::string& from, int to_dir,
                                  const std::string& to) {
  int error = injected_fault(FileOp::Rename);
  if (error == 0 && ::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  if (error == 0) error = errno;
  if (!lacks_rename_flags(error)) return Error::from_errno(error);
  const struct stat source = TRY(lstat_at(from_dir, from));
  if (S_ISDIR(source.st_mode)) return rename_over_empty_folder(from_dir, from, to_dir, to);
  auto linked = link_then_unlink(from_dir, from, to_dir, to, entry_id(source));
  if (linked || !lacks_hard_links(linked.error().os_code)) return linked;
  return copy_then_unlink(from_dir, from, to_dir, to);
}

namespace {

constexpr std::string_view ACCESS_ACL = "system.posix_acl_access";

// The attributes that are part of what the user sees of a file: "user.*" (tags, comments, where
// a download came from) and its POSIX ACL, itself an attribute, copied as bytes as cp -p does
// (https://man7.org/linux/man-pages/man5/acl.5.html). Labels of the security modules and
// "trusted.*" belong to the system and are made afresh for the new file.
bool carried_attribute(std::string_view name) {
  return name.starts_with("user.") || name == ACCESS_ACL;
}

// Bytes from a call that fills a buffer and says how much it needs (flistxattr, fgetxattr),
// asking again when they grew in between.
template <class Call>
Result<std::string> sized_read(Call call) {
  std::string out;
  for (;;) {
    const ssize_t need = call(nullptr, 0);
    if (need < 0) return errno_error();
    out.resize(static_cast<std::size_t>(need));
    const ssize_t got = call(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return out;
    }
    if (errno != ERANGE) return errno_error();
  }
}

Error not_carried(int code) {
  return Error(std::string(ATTRIBUTES_NOT_CARRIED) + ": " + Error::from_errno(code).message, code);
}

// Gives the new file `to` the carried attributes of `from`, and no ACL when `from` has none (a
// folder's default ACL gives a new file one of its own).
Result<void> carry_attributes(int from, int to) {
  auto names =
      sized_read([&](char* buffer, std::size_t size) { return ::flistxattr(from, buffer, size); });
  if (!names) {
    if (names.error().os_code == ENOTSUP) return {};
    return not_carried(names.error().os_code);
  }
  bool has_acl = false;
  for (std::string_view rest = *names; !rest.empty();) {
    const std::string name(rest.substr(0, rest.find('\0')));
    rest.remove_prefix(std::min(rest.size(), name.size() + 1));
    if (!carried_attribute(name)) continue;
    auto value = sized_read([&](char* buffer, std::size_t size) {
      return ::fgetxattr(from, name.c_str(), buffer, size);
    });
    // Removed since the listing.
    if (!value && value.error().os_code == ENODATA) continue;
    if (!value) return not_carried(value.error().os_code);
    if (int error = injected_fault(FileOp::Xattr)) return not_carried(error);
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0)
      return not_carried(errno);
    has_acl = has_acl || name == ACCESS_ACL;
  }
  if (!has_acl && ::fremovexattr(to, std::string(ACCESS_ACL).c_str()) != 0 && errno != ENODATA &&
      errno != ENOTSUP)
    return not_carried(errno);
  return {};
}

}  // namespace

bool attributes_not_carried(const Error& error) {
  return std::string_view(error.message).starts_with(ATTRIBUTES_NOT_CARRIED);
}

Result<void> replace_file_atomic(std::string_view path, std::string_view bytes) {
  auto parent = TRY(open_parent_nofollow(path));
  const int dir = parent.fd.get();
  const struct stat st = TRY(lstat_at(dir, parent.name));
  TRY(require_regular(st));
  // A rename needs only the folder's permission; the user must be able to write the file itself.
  const UniqueFd old_file = TRY(open_for_writing_at(dir, parent.name));

  auto [fd, temp] = TRY(create_temp_at(dir, 0600));
  auto fail = [&](Error error) {
    (void)::unlinkat(dir, temp.c_str(), 0);
    return error;
  };
  if (auto r = write_all(fd.get(), bytes); !r) return fail(r.error());
  // Owner first: a change of owner clears the set-user-ID and set-group-ID bits. The ACL next,
  // as it sets the group bits of the mode; the mode last, which leaves a carried ACL as it was.
  bool same_owner = ::fchown(fd.get(), st.st_uid, st.st_gid) == 0;
  if (!same_owner) (void)::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid);
  if (auto carried = carry_attributes(old_file.get(), fd.get()); !carried)
    return fail(carried.error());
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
