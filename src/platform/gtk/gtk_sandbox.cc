#include "platform/gtk/gtk_sandbox.h"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

bool has_program(const char* name) {
  GCharPtr found(g_find_program_in_path(name));
  return found != nullptr;
}

}  // namespace

bool web_sandbox_can_start(std::string& why) {
  for (const char* program : {"bwrap", "xdg-dbus-proxy"}) {
    if (!has_program(program)) {
      why = std::string(program) + " is not installed";
      return false;
    }
  }
  // bubblewrap runs unprivileged and needs user namespaces, which containers and hardened
  // kernels may refuse (for root too when it lacks CAP_SYS_ADMIN). A fork-like clone with no
  // stack of its own only exits, so it is safe in a threaded process.
  const long child = syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | SIGCHLD,
                             nullptr, nullptr, nullptr, nullptr);
  if (child == 0) _exit(0);
  if (child < 0) {
    why = "no user namespaces: " + os_error_text(errno);
    return false;
  }
  g_child_watch_add(static_cast<GPid>(child), [](GPid pid, gint, gpointer) noexcept {
    g_spawn_close_pid(pid);
  }, nullptr);
  return true;
}

}  // namespace mirval::platform::gtk
