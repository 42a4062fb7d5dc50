/*
 * Runs external tools as child processes with their output on a pipe, and builds the test's own
 * mounts on that: a private mount namespace, a bindfs daemon, a btrfs loop image and FUSE-mounted
 * exFAT or NTFS stick images. The mount classes call these tools in order and undo them in their
 * destructors. FuseStick keeps the last loop device attached between unplug and replug, so that
 * the next attach lands on a different device.
 */
#include "support/test_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "common/unique_fd.h"

namespace mirval::testing {
namespace {

// The child's exit status when execvp fails, which tool_failed reports as the tool not being
// installed.
constexpr int EXEC_FAILED = 127;
// bindfs mounts within milliseconds; this only bounds a daemon that hangs.
constexpr auto MOUNT_WAIT = std::chrono::seconds(10);
constexpr off_t BTRFS_IMAGE_BYTES = 128LL << 20;

struct Child {
  pid_t pid = -1;
  UniqueFd output;
};

// Starts `argv` with its output on a pipe; `die_with_parent` ends it with the thread starting it.
Result<Child> start(const std::vector<std::string>& argv, bool die_with_parent) {
  // O_CLOEXEC keeps both ends out of the exec'd program; dup2 in the child makes unflagged copies
  // on stdout and stderr, so the tool still writes into the pipe.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::from_errno(errno);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return Error::from_errno(errno);
  if (pid == 0) {
    // This signal is tied to the thread that forked, so it arrives when that thread exits.
    if (die_with_parent) (void)::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(write_end.get(), STDOUT_FILENO);
    ::dup2(write_end.get(), STDERR_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(EXEC_FAILED);
  }
  // The read end moves to the caller, while write_end closes here in the parent, so reading sees
  // end-of-file once the child lets go of the pipe.
  return Child{pid, std::move(read_end)};
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

Error tool_failed(const std::string& tool, int status, const std::string& output) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == EXEC_FAILED)
    return Error(tool + " is not installed (scripts/setup.sh installs it)");
  return Error(tool + " failed: " + output);
}

// A mount point lies on a different device than its parent folder, so path and path/.. differ in
// st_dev; a failed stat counts as not mounted.
bool is_mount_point(const std::string& path) {
  struct stat at {
  }, above{};
  return ::stat(path.c_str(), &at) == 0 && ::stat((path + "/..").c_str(), &above) == 0 &&
         at.st_dev != above.st_dev;
}

void unmount(const std::string& target) {
  // A busy target that will not unmount is detached lazily instead: it leaves the tree now and
  // goes once nothing uses it.
  if (::umount2(target.c_str(), 0) != 0) (void)::umount2(target.c_str(), MNT_DETACH);
}

}  // namespace

Result<void> enter_private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0)
    return Error(std::string("no mount namespace of our own here: ") + std::strerror(errno));
  // Nothing mounted here reaches the namespace we came from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Error(std::string("cannot make the mounts private: ") + std::strerror(errno));
  return {};
}

Result<std::string> tool_output(const std::vector<std::string>& argv) {
  auto child = TRY(start(argv, false));
  // The output is read to end-of-file before the wait, so a tool that fills the pipe is not
  // blocked behind a parent that is waiting.
  std::string output = read_all(child.output.get());
  const int status = wait_for(child.pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return tool_failed(argv[0], status, output);
  return output;
}

Result<void> run_tool(const std::vector<std::string>& argv) {
  TRY(tool_output(argv));
  return {};
}

Result<std::unique_ptr<BindfsMount>> BindfsMount::mount(const std::string& source,
                                                        const std::string& target) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return Error(std::string("no usable /dev/fuse here: ") + std::strerror(errno));
  // In the foreground, so the daemon stays our child and ends with us.
  auto child = TRY(start({"bindfs", "-f", source, target}, true));
  // Made before the wait, so that on a timeout its destructor unmounts the target and stops the
  // daemon.
  std::unique_ptr<BindfsMount> out(new BindfsMount(target, child.pid, std::move(child.output)));
  const auto deadline = std::chrono::steady_clock::now() + MOUNT_WAIT;
  while (!is_mount_point(target)) {
    int status = 0;
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
      // The daemon has already been reaped, so the destructor must not unmount, signal or wait for
      // it.
      out->m_daemon = -1;
      return tool_failed("bindfs", status, read_all(out->m_output.get()));
    }
    if (std::chrono::steady_clock::now() > deadline) return Error("bindfs did not mount in time");
    // Polls every 5 ms until the target shows as a mount point, the daemon exits, or MOUNT_WAIT
    // passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

BindfsMount::~BindfsMount() {
  if (m_daemon < 0) return;
  // Unmounted, the daemon reads the end of its connection and exits; the signal covers a mount
  // that never came up.
  unmount(m_target);
  (void)::kill(m_daemon, SIGTERM);
  (void)wait_for(m_daemon);
}

Result<std::unique_ptr<BtrfsMount>> BtrfsMount::mount(const std::string& image,
                                                      const std::string& target) {
  {
    // The inner scope closes this descriptor before mkfs.btrfs opens the image.
    UniqueFd fd(::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid() || ::ftruncate(fd.get(), BTRFS_IMAGE_BYTES) != 0)
      return Error::from_errno(errno);
  }
  TRY(run_tool({"mkfs.btrfs", "-q", "-f", image}));
  TRY(run_tool({"mount", "-o", "loop", image, target}));
  return std::unique_ptr<BtrfsMount>(new BtrfsMount(target));
}

constexpr off_t STICK_IMAGE_BYTES = 64LL << 20;

Result<std::unique_ptr<FuseStick>> FuseStick::make(StickKind kind, const std::string& image,
                                                   const std::string& target) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return Error(std::string("no usable /dev/fuse here: ") + std::strerror(errno));
  {
    UniqueFd fd(::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid() || ::ftruncate(fd.get(), STICK_IMAGE_BYTES) != 0)
      return Error::from_errno(errno);
  }
  if (kind == StickKind::ExFat)
    TRY(run_tool({"mkfs.exfat", image}));
  else
    TRY(run_tool({"mkntfs", "-F", "-q", "-f", image}));
  // replug does the first attach and mount; when it fails, it leaves m_device empty, so the
  // destroyed stick has nothing to undo.
  std::unique_ptr<FuseStick> out(new FuseStick(kind, image, target));
  TRY(out->replug());
  return out;
}

Result<void> FuseStick::plug(const std::string& device) {
  if (m_kind == StickKind::ExFat) return run_tool({"mount.exfat-fuse", device, m_target});
  return run_tool({"ntfs-3g", device, m_target});
}

Result<void> FuseStick::replug() {
  // Attached while the last device is still held, so the kernel gives it another one.
  std::string attached = TRY(tool_output({"losetup", "-f", "--show", m_image}));
  while (!attached.empty() && attached.back() == '\n') attached.pop_back();
  if (!m_last_device.empty()) (void)run_tool({"losetup", "-d", m_last_device});
  m_device = attached;
  m_last_device.clear();
  // A failed mount detaches the new device again and clears m_device, so unplug and the destructor
  // find nothing left to undo.
  if (auto plugged = plug(m_device); !plugged) {
    (void)run_tool({"losetup", "-d", m_device});
    m_device.clear();
    return plugged;
  }
  return {};
}

Result<void> FuseStick::unplug() {
  if (m_device.empty()) return {};
  TRY(run_tool({"umount", m_target}));
  // Kept attached until the next replug, so that one lands on another device.
  m_last_device = m_device;
  m_device.clear();
  return {};
}

FuseStick::~FuseStick() {
  if (!m_device.empty()) unmount(m_target);
  for (const auto* device : {&m_device, &m_last_device}) {
    if (!device->empty()) (void)run_tool({"losetup", "-d", *device});
  }
}

BtrfsMount::~BtrfsMount() { unmount(m_target); }

Result<void> BtrfsMount::create_subvolume(const std::string& path) {
  return run_tool({"btrfs", "-q", "subvolume", "create", path});
}

}  // namespace mirval::testing
