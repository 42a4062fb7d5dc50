/*
 * Starts a desktop helper program with its output silenced, then polls the X server every 20 ms
 * until the helper owns the given selection. The constructor sets m_running only once that
 * ownership is seen. If spawning fails, the child ends, or 20 seconds pass, it stops the child and
 * leaves m_running false. stop(), which the destructor also calls, kills and reaps the child.
 */
#include "gui/desktop_peer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace mirval::testing {
namespace {

// Opens a new display connection for each poll. It returns false when no display opens, so the
// caller keeps polling until its deadline.
bool selection_owned(const std::string& selection) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom atom = XInternAtom(display, selection.c_str(), False);
  const bool owned = XGetSelectionOwner(display, atom) != None;
  XCloseDisplay(display);
  return owned;
}

}  // namespace

DesktopPeer::DesktopPeer(const std::vector<std::string>& argv, const std::string& selection) {
  // Ended by the kernel with the thread that started it, however the test ends.
  std::vector<std::string> args = {"setpriv", "--pdeathsig", "KILL", "--"};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> raw;
  // These pointers point into `args`, which must outlive the spawn call.
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  // Its chatter would only hide the test's own output.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // The search is on PATH for "setpriv". posix_spawnp returns an error number instead of setting
  // errno, so any nonzero value means there is no child.
  const int spawned = ::posix_spawnp(&m_pid, raw[0], &files, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    m_pid = -1;
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!selection_owned(selection)) {
    // With WNOHANG, waitpid returns 0 only while the child still runs, so any other value ends the
    // wait.
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(m_pid, nullptr, WNOHANG) != 0) {
      stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_running = true;
}

DesktopPeer::~DesktopPeer() { stop(); }

void DesktopPeer::stop() {
  m_running = false;
  // m_pid is -1 after a failed spawn or an earlier stop, so calling stop again does nothing.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

}  // namespace mirval::testing
