#pragma once

#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace mirval::testing {

// File systems that a test makes for itself, as users' homes have them: a FUSE mount (bindfs)
// and a btrfs image on a loop device. They are mounted in a mount namespace of the test's own, so
// no other process sees them and they go away with the process however it ends. Where the
// machine refuses (no /dev/fuse, no right to mount, a tool missing), making one fails with why,
// for the test to skip with that message.

// Moves the calling thread into a mount namespace of its own, where what it mounts is seen by it
// and the children it starts. The file work of a test using it runs on that thread.
Result<void> enter_private_mounts();

// Runs `argv` (the program found on PATH) and waits for it; fails with its output when it does
// not exit with 0.
Result<void> run_tool(const std::vector<std::string>& argv);
// The same, giving its output.
Result<std::string> tool_output(const std::vector<std::string>& argv);

// The folder `source` seen through bindfs at `target` until destroyed, its daemon a child of
// this process (killed when the thread that started it ends).
class BindfsMount {
 public:
  static Result<std::unique_ptr<BindfsMount>> mount(const std::string& source,
                                                    const std::string& target);
  ~BindfsMount();
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;

 private:
  BindfsMount(std::string target, pid_t daemon, UniqueFd output)
      : m_target(std::move(target)), m_daemon(daemon), m_output(std::move(output)) {}
  std::string m_target;
  pid_t m_daemon;
  // Kept open, so a word from the daemon never meets a closed pipe.
  UniqueFd m_output;
};

// A new btrfs file system made in the file `image` (sparse, 128 MiB) and mounted at `target`
// through a loop device, which is freed again when it is unmounted.
class BtrfsMount {
 public:
  static Result<std::unique_ptr<BtrfsMount>> mount(const std::string& image,
                                                   const std::string& target);
  ~BtrfsMount();
  BtrfsMount(const BtrfsMount&) = delete;
  BtrfsMount& operator=(const BtrfsMount&) = delete;

  // A new subvolume at `path` inside the mount: a file system of its own on the same mount.
  Result<void> create_subvolume(const std::string& path);

 private:
  explicit BtrfsMount(std::string target) : m_target(std::move(target)) {}
  std::string m_target;
};

// A USB stick as the desktop mounts one: a new file system of `kind` made in the file `image`
// (sparse, 64 MiB), on a loop device, mounted at `target` by its FUSE driver from Debian
// (mount.exfat-fuse, ntfs-3g). Unmounted and its loop device freed when destroyed.
enum class StickKind { ExFat, Ntfs };
class FuseStick {
 public:
  static Result<std::unique_ptr<FuseStick>> make(StickKind kind, const std::string& image,
                                                 const std::string& target);
  ~FuseStick();
  FuseStick(const FuseStick&) = delete;
  FuseStick& operator=(const FuseStick&) = delete;

  // Pulled out: unmounted, its loop device freed.
  Result<void> unplug();
  // Plugged in again on another loop device than the last one, and mounted at the same place.
  Result<void> replug();
  const std::string& device() const { return m_device; }

 private:
  FuseStick(StickKind kind, std::string image, std::string target)
      : m_kind(kind), m_image(std::move(image)), m_target(std::move(target)) {}
  Result<void> plug(const std::string& device);
  StickKind m_kind;
  std::string m_image;
  std::string m_target;
  std::string m_device;
  std::string m_last_device;
};

}  // namespace mirval::testing
