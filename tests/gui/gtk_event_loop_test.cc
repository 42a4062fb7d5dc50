// The UI thread's loop, in a process of its own: how it ends.

#include "platform/gtk/gtk_event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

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


// A task that opens a modal dialog runs the dialog's loop inside the program's: the tasks queued
// behind it run there, while the dialog is open (here the one behind it answers it), instead of
// waiting until the person has answered.
TEST(GtkEventLoop, TasksQueuedBehindAModalDialogRunWhileItIsOpen) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  struct Seen {
    GtkWidget* dialog = nullptr;
    bool answered_by_timeout = false;
    bool behind_ran_in_dialog = false;
    std::vector<int> order;
  } seen;
  GtkEventLoop loop;
  loop.post([&] {
    seen.order.push_back(1);
    seen.dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                         GTK_BUTTONS_YES_NO, "Allow?");
    // The answer nobody gave, so that the case ends when the tasks behind never run.
    const guint timeout = g_timeout_add(
        5000,
        [](gpointer data) noexcept -> gboolean {
          auto* s = static_cast<Seen*>(data);
          s->answered_by_timeout = true;
          gtk_dialog_response(GTK_DIALOG(s->dialog), GTK_RESPONSE_NO);
          return G_SOURCE_REMOVE;
        },
        &seen);
    gtk_dialog_run(GTK_DIALOG(seen.dialog));
    if (!seen.answered_by_timeout) g_source_remove(timeout);
    gtk_widget_destroy(seen.dialog);
    seen.dialog = nullptr;
    seen.order.push_back(3);
    loop.exit(0);
  });
  loop.post([&] {
    seen.order.push_back(2);
    seen.behind_ran_in_dialog = seen.dialog != nullptr && g_main_depth() > 1;
    if (seen.dialog) gtk_dialog_response(GTK_DIALOG(seen.dialog), GTK_RESPONSE_YES);
  });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_TRUE(seen.behind_ran_in_dialog);
  EXPECT_FALSE(seen.answered_by_timeout);
  EXPECT_EQ(seen.order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace mirval::platform::gtk
