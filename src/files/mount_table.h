#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirval::files {

// One line of /proc/self/mountinfo
// (https://man7.org/linux/man-pages/man5/proc_pid_mountinfo.5.html), its octal escapes undone.
struct MountEntry {
  dev_t dev = 0;            // field 3, what st_dev of the mount's entries reads
  std::string root;         // field 4: the folder of the file system seen at the mount point
  std::string mount_point;  // field 5
  std::string fs_type;      // after the separator
  std::string source;       // the mount source, as the file system names it
};

std::vector<MountEntry> parse_mount_table(std::string_view text);
// This process's mounts; none where /proc cannot be read.
std::vector<MountEntry> read_mount_table();

// The places an existing or planned `path` (canonical) also lies at, as views of another folder
// show it: where a FUSE mount whose source is a folder (bindfs and its kind) holds the path, the
// same path below that source, and so on through views of views. The path itself comes first.
std::vector<std::string> viewed_places(const std::vector<MountEntry>& mounts,
                                       const std::string& path);

// What a file system is, where the machine knows it: "uuid:" and the UUID of the block device
// holding it (udev's /dev/disk/by-uuid, else the device's own superblock where it is readable),
// else, for a file system not on a block device (sshfs, bindfs, NFS), "source:", its type, a
// space and its mount source. None where neither is known (a block device whose UUID cannot be
// read) or the source names nothing of its own ("tmpfs", "none"). Blocking: it may read a
// device.
std::optional<std::string> file_system_identity(const std::vector<MountEntry>& mounts, dev_t dev);

}  // namespace mirval::files
