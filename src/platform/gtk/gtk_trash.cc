#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

#include "common/fault_injection.h"
#include "common/file_io.h"
#include "common/safe_fs.h"
#include "common/text.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// The freedesktop trash, https://specifications.freedesktop.org/trash-spec/latest/. GIO's
// g_file_trash takes a path and walks it again, following links on the way; this one moves the
// entry out of the folder that was checked, so what is trashed is what was checked.

constexpr std::string_view INFO_SUFFIX = ".trashinfo";
constexpr int MAX_NUMBERED_NAMES = 10000;
constexpr const char* NO_TRASH = "no trash can take entries from this file system";

// Where an entry lies. A rename works only within one mount, so the mount's id tells where one
// can go; the device is the stand-in on a kernel without it. Within one mount a rename can still
// answer EXDEV: a btrfs subvolume nested in another is a file system of its own (a device of its
// own) on the same mount. The device is not asked first, as overlayfs gives files of a lower
// layer a device of their own that renames do not mind.
struct Mount {
  dev_t dev = 0;
  std::optional<std::uint64_t> id;
};

enum class Match { Mount, MountAndDevice };

bool same_mount(const Mount& a, const Mount& b, Match match = Match::Mount) {
  if (match == Match::MountAndDevice && a.dev != b.dev) return false;
  if (a.id && b.id) return *a.id == *b.id;
  return a.dev == b.dev;
}

// The mount of `name` in the open folder `dir_fd` (a link not followed), or of the folder itself
// for an empty name.
Result<Mount> mount_of(int dir_fd, const char* name) {
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (::statx(dir_fd, name, flags, STATX_MNT_ID, &sx) != 0) return Error::from_errno(errno);
  Mount out;
  out.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  if (sx.stx_mask & STATX_MNT_ID) out.id = sx.stx_mnt_id;
  return out;
}

enum class Links { Follow, Refuse };

// The folder `name` in `dir`, made (0700) when missing.
Result<UniqueFd> open_or_make_dir(int dir, const char* name, Links links) {
  if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
  const int nofollow = links == Links::Refuse ? O_NOFOLLOW : 0;
  UniqueFd fd(::openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC | nofollow));
  if (!fd.valid()) return Error::from_errno(errno);
  return fd;
}

// A trash folder's two halves, and the folder that the info files' paths are relative to.
struct TrashDir {
  UniqueFd files;
  UniqueFd info;
  // Empty for the home trash, whose info files hold absolute paths.
  std::string top;
};

Result<TrashDir> open_halves(int trash, Links links, std::string top) {
  TrashDir out;
  out.files = TRY(open_or_make_dir(trash, "files", links));
  out.info = TRY(open_or_make_dir(trash, "info", links));
  out.top = std::move(top);
  return out;
}

// "$XDG_DATA_HOME/Trash", made when missing. The data folder is the user's own, reached through
// whatever links the home layout puts on the way, as GIO reaches it.
Result<TrashDir> open_home_trash() {
  const std::string data_home = g_get_user_data_dir();
  TRY(create_dirs(data_home));
  UniqueFd home(::open(data_home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!home.valid()) return Error::from_errno(errno);
  auto trash = TRY(open_or_make_dir(home.get(), "Trash", Links::Follow));
  return open_halves(trash.get(), Links::Follow, {});
}

// A trash folder under a mount's top folder, and its two halves, must be the user's own and no
// link (the halves are opened without following one); one that is not is never used, since
// another user could read or swap what is put there.
Result<void> require_own_dir(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::from_errno(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return Error::from_errno(EPERM);
  return {};
}

Result<TrashDir> open_own_halves(int trash, std::string top) {
  TRY(require_own_dir(trash));
  auto out = TRY(open_halves(trash, Links::Refuse, std::move(top)));
  TRY(require_own_dir(out.files.get()));
  TRY(require_own_dir(out.info.get()));
  return out;
}

// The trash of the mount whose top folder is `top_fd`: "$topdir/.Trash/$uid" when an
// administrator made "$topdir/.Trash" a folder with the sticky bit set, else "$topdir/.Trash-$uid"
// (the trash specification's first and second method).
Result<TrashDir> open_top_trash(int top_fd, const std::string& top) {
  const std::string uid = std::to_string(::geteuid());
  UniqueFd shared(::openat(top_fd, ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (shared.valid() && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
    auto own = open_or_make_dir(shared.get(), uid.c_str(), Links::Refuse);
    if (own) {
      if (auto halves = open_own_halves(own->get(), top)) return halves;
    }
  }
  auto own = TRY(open_or_make_dir(top_fd, (".Trash-" + uid).c_str(), Links::Refuse));
  return open_own_halves(own.get(), top);
}

// The top folder of `mount` on the way to the entry at `path`: the shortest leading part of the
// path on that mount (and device, when `match` says so: for an entry in a nested btrfs subvolume,
// the subvolume's own folder, which is no mount point, so GIO refuses to trash there), walked
// without following a link.
Result<TrashDir> open_trash_of_mount(std::string_view path, const Mount& mount, Match match) {
  UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Error::from_errno(errno);
  std::string at = "/";
  const std::size_t last = path.rfind('/');
  std::size_t i = 0;
  for (;;) {
    if (same_mount(TRY(mount_of(dir.get(), "")), mount, match))
      return open_top_trash(dir.get(), at);
    while (i < last && path[i] == '/') ++i;
    if (i >= last) return Error("the top folder of its mount is not on its path");
    std::size_t end = path.find('/', i);
    const std::string part(path.substr(i, end - i));
    i = end;
    UniqueFd next(::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return Error::from_errno(errno);
    dir = std::move(next);
    at = join_path(at, part);
  }
}

// The name in the trash for try `number`: the entry's own, then with the number before its
// first dot as GIO numbers them ("notes.2.txt", "README.2"), shortened at a character boundary
// so that its info file's name fits in a folder.
std::string trash_name(const std::string& name, int number) {
  std::string_view stem = name;
  std::string_view rest;
  std::string number_part;
  if (number > 1) {
    if (auto dot = name.find('.', 1); dot != std::string::npos) {
      stem = stem.substr(0, dot);
      rest = std::string_view(name).substr(dot);
    }
    number_part = "." + std::to_string(number);
  }
  const std::size_t fixed = INFO_SUFFIX.size() + number_part.size();
  if (fixed + rest.size() >= NAME_MAX) {
    // No room for the stem beside the rest: shorten the whole name instead.
    stem = name;
    rest = {};
  }
  return std::string(truncate_bytes(stem, NAME_MAX - fixed - rest.size())) + number_part +
         std::string(rest);
}

// The info file: the path the entry is restored to, percent-encoded as GIO writes it, and the
// deletion time in local time.
std::string info_text(const TrashDir& trash, const TrashEntry& entry) {
  std::string original = entry.path;
  if (!trash.top.empty()) {
    original = original.substr(trash.top == "/" ? 1 : trash.top.size() + 1);
  }
  GCharPtr escaped(g_uri_escape_string(original.c_str(), "/", FALSE));
  std::string date = "1970-01-01T00:00:00";
  if (GDateTime* when = g_date_time_new_from_unix_local(entry.deleted_at)) {
    GCharPtr text(g_date_time_format(when, "%Y-%m-%dT%H:%M:%S"));
    if (text) date = text.get();
    g_date_time_unref(when);
  }
  return "[Trash Info]\nPath=" + std::string(escaped.get()) + "\nDeletionDate=" + date + "\n";
}

// The info file comes first and takes its name exclusively, which keeps the name for the entry;
// the entry then moves under that name, or the info file goes again.
Result<void> move_into(const TrashDir& trash, const TrashEntry& entry) {
  const std::string record = info_text(trash, entry);
  for (int number = 1; number <= MAX_NUMBERED_NAMES; ++number) {
    const std::string name = trash_name(entry.name, number);
    const std::string info_name = name + std::string(INFO_SUFFIX);
    auto info = create_exclusive_at(trash.info.get(), info_name, 0600);
    if (!info) {
      if (info.error().os_code == EEXIST) continue;
      return std::move(info).error();
    }
    // Gives back the error that made the move stop, with the info file gone again.
    auto undo = [&](Error error) {
      (void)::unlinkat(trash.info.get(), info_name.c_str(), 0);
      return error;
    };
    if (auto written = write_all(info->get(), record); !written) return undo(written.error());
    if (checked_fsync(info->get()) != 0 || ::close(info->release()) != 0)
      return undo(Error::from_errno(errno));
    if (auto same = verify_entry_at(entry.dir_fd, entry.name, entry.path, entry.id); !same)
      return undo(same.error());
    auto moved = rename_no_replace_at(entry.dir_fd, entry.name, trash.files.get(), name);
    if (moved) return {};
    undo(moved.error());
    // A file in "files" with no info file of its own.
    if (moved.error().os_code != EEXIST) return moved;
  }
  return Error::from_errno(EEXIST);
}

Result<void> move_into_top_trash(const TrashEntry& entry, const Mount& mount, Match match) {
  auto top = open_trash_of_mount(entry.path, mount, match);
  if (!top) return Error(std::string(NO_TRASH) + " (" + top.error().message + ")");
  return move_into(*top, entry);
}

class GtkTrash final : public Trash {
 public:
  Result<void> move_to_trash(const TrashEntry& entry) override {
    TRY(verify_entry_at(entry.dir_fd, entry.name, entry.path, entry.id));
    const Mount mount = TRY(mount_of(entry.dir_fd, entry.name.c_str()));
    // The home trash takes what lies on its own mount; anything else goes to the trash of the
    // entry's mount, and where neither is usable nothing moves.
    auto home = open_home_trash();
    Result<void> moved = home && same_mount(TRY(mount_of(home->files.get(), "")), mount)
                             ? move_into(*home, entry)
                             : move_into_top_trash(entry, mount, Match::Mount);
    if (moved || moved.error().os_code != EXDEV) return moved;
    // Another file system on the same mount: the trash of the entry's own one
    // (https://specifications.freedesktop.org/trash-spec/latest/, "$topdir").
    return move_into_top_trash(entry, mount, Match::MountAndDevice);
  }
};

}  // namespace

std::unique_ptr<Trash> make_gtk_trash() { return std::make_unique<GtkTrash>(); }

}  // namespace mirval::platform::gtk
