/*
 * Reads this process's mount table and answers two questions with it: at which other paths a path
 * shows up through FUSE views of folders, and what stable name a file system carries.
 * read_mount_table reads /proc/self/mountinfo, and parse_mount_table splits each line into fields
 * and undoes their escapes. The resulting vector is passed into viewed_places and
 * file_system_identity on every call, and no state is kept between calls.
 */
#include "files/mount_table.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <algorithm>
#include <memory>
#include <type_traits>

#include "common/file_io.h"
#include "common/number.h"
#include "files/path_check.h"

namespace mirval::files {
namespace {

// Views of views end here; only a loop of mounts would go deeper.
constexpr int MAX_VIEW_DEPTH = 8;

// The fields of a mountinfo line escape space, tab, newline and backslash as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Needs three characters after the backslash; "\040" becomes 0*64 + 4*8 + 0 = 32, a space. A
    // backslash without three octal digits is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto digit = [&](std::size_t k) { return field[i + k] >= '0' && field[i + k] <= '7'; };
      if (digit(1) && digit(2) && digit(3)) {
        out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                        (field[i + 3] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    const auto space = line.find(' ');
    // A space at the front gives an empty field, which is dropped, so doubled spaces add no
    // fields.
    if (space != 0) out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return out;
}

std::optional<dev_t> parse_dev(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto major_number = parse_unsigned(text.substr(0, colon));
  auto minor_number = parse_unsigned(text.substr(colon + 1));
  if (!major_number || !minor_number) return std::nullopt;
  return ::makedev(static_cast<unsigned>(*major_number), static_cast<unsigned>(*minor_number));
}

// The UUID of the block device `rdev`: udev's links first, which every user may read, then the
// superblock itself, which only a user allowed to read the device gets.
std::optional<std::string> block_device_uuid(const std::string& device, dev_t rdev) {
  // fstatat follows each link to its device node, and the node's rdev is compared; the link's name
  // is the UUID itself.
  if (DIR* dir = ::opendir("/dev/disk/by-uuid")) {
    std::unique_ptr<DIR, int (*)(DIR*)> closing(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
      struct stat st {};
      if (entry->d_name[0] == '.' || ::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 ||
          !S_ISBLK(st.st_mode) || st.st_rdev != rdev)
        continue;
      return std::string(entry->d_name);
    }
  }
  // Fallback probe of the superblock; opening the device fails for a user who cannot read it,
  // giving none.
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  if (!probe) return std::nullopt;
  std::unique_ptr<std::remove_pointer_t<blkid_probe>, void (*)(blkid_probe)> freeing(
      probe, blkid_free_probe);
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
  const char* uuid = nullptr;
  // A UUID that is missing or empty counts as none.
  if (blkid_do_safeprobe(probe) != 0 ||
      blkid_probe_lookup_value(probe, "UUID", &uuid, nullptr) != 0 || !uuid || !*uuid)
    return std::nullopt;
  return std::string(uuid);
}

}  // namespace

std::vector<MountEntry> parse_mount_table(std::string_view text) {
  std::vector<MountEntry> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto fields = fields_of(text.substr(0, end));
    // A last line without a newline consumes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Optional fields run up to a lone "-"; the type and the source follow it.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // The first six fields are fixed, so the search for "-" starts at index 6; a line with fewer
    // fields, or with no type and source after the separator, is skipped.
    if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
    // "8:1" gives makedev(8, 1); a line whose device field does not parse is skipped.
    auto dev = parse_dev(fields[2]);
    if (!dev) continue;
    out.push_back(MountEntry{*dev, unescape(fields[3]), unescape(fields[4]),
                             unescape(fields[dash + 1]), unescape(fields[dash + 2])});
  }
  return out;
}

std::vector<MountEntry> read_mount_table() {
  auto text = read_file("/proc/self/mountinfo");
  if (!text) return {};
  return parse_mount_table(*text);
}

std::vector<std::string> viewed_places(const std::vector<MountEntry>& mounts,
                                       const std::string& path) {
  std::vector<std::string> out{path};
  // out grows while it is walked, so views of views are followed; MAX_VIEW_DEPTH bounds the walk
  // and the check before push_back drops repeats.
  for (std::size_t i = 0; i < out.size() && i < MAX_VIEW_DEPTH; ++i) {
    // The innermost mount holding the place, the one listed last of those whose point leads it.
    const MountEntry* holder = nullptr;
    for (const auto& mount : mounts) {
      // Mounts later in the list cover earlier ones, so the last match is the innermost.
      if (path_inside(out[i], mount.mount_point)) holder = &mount;
    }
    if (!holder || !holder->fs_type.starts_with("fuse") || !holder->source.starts_with('/'))
      continue;
    struct stat st {};
    // The source must exist and be a folder, else this place is not a view.
    if (::stat(holder->source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Mount point "/mnt/v", source "/data/x/", place "/mnt/v/a": rest is "/a", the trailing slash
    // is trimmed, and the new place is "/data/x/a".
    std::string rest = out[i].substr(std::min(out[i].size(), holder->mount_point.size()));
    std::string place = holder->source;
    while (place.size() > 1 && place.ends_with('/')) place.pop_back();
    // When rest does not begin at a slash (mount point "/"), joining would glue names together, so
    // the place is skipped.
    if (!rest.empty() && !rest.starts_with('/')) continue;
    place += rest;
    if (std::find(out.begin(), out.end(), place) == out.end()) out.push_back(std::move(place));
  }
  return out;
}

std::optional<std::string> file_system_identity(const std::vector<MountEntry>& mounts, dev_t dev) {
  for (const auto& mount : mounts) {
    // The first mount with this device decides; later mounts of the same device are not looked at.
    if (mount.dev != dev) continue;
    struct stat st {};
    // A source that is a block device gives its UUID or none, and never falls through to the
    // "source:" form.
    if (mount.source.starts_with("/dev/") && ::stat(mount.source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
      auto uuid = block_device_uuid(mount.source, st.st_rdev);
      if (uuid) return "uuid:" + *uuid;
      return std::nullopt;
    }
    if (mount.source.empty() || mount.source == "none" || mount.source == mount.fs_type)
      return std::nullopt;
    return "source:" + mount.fs_type + " " + mount.source;
  }
  return std::nullopt;
}

}  // namespace mirval::files
