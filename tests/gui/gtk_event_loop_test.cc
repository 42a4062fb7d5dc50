// The UI thread's loop, in a process of its own: how it ends.

#include "platform/gtk/gtk_event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace mirval::platform::gtk {
namespace {

// Waits up to `limit` for `child` to end: its exit status, or -1 (it is then killed).
int wait_for_end(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -1;
}

// A modal dialog runs a loop of its own inside the program's: a request to end that comes while
// nobody answers the dialog still ends the program at once, with the code asked for.
TEST(GtkEventLoop, SignalEndsTheProgramWhileAModalDialogWaits) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!gtk_init_check(nullptr, nullptr)) ::_exit(3);
    GtkEventLoop loop;
    // As the program does: the request to end is queued, then the loop is told to end.
    loop.on_end_requested([&loop] { loop.post([&loop] { loop.exit(7); }); });
    loop.post([fd = ready[1]] {
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                 GTK_BUTTONS_YES_NO, "Allow?");
      // Told from inside the dialog's own loop, so the signal comes while that loop runs.
      g_timeout_add(
          100,
          [](gpointer data) noexcept -> gboolean {
            const char c = 1;
            (void)!::write(GPOINTER_TO_INT(data), &c, 1);
            return G_SOURCE_REMOVE;
          },
          GINT_TO_POINTER(fd));
      gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
    });
    ::_exit(loop.run());
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1) << "the dialog did not come up";
  ::kill(child, SIGTERM);
  EXPECT_EQ(wait_for_end(child, std::chrono::seconds(2)), 7);
  ::close(ready[0]);
}

}  // namespace
}  // namespace mirval::platform::gtk
