#include "platform/gtk/gtk_activation.h"

#include <cstdlib>
#include <utility>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/gtk/gtk_event_loop.h"

namespace mirval::platform::gtk {
namespace {

std::optional<std::string> g_launch_token;

// UI thread only. The generation tells a lapse queued for an earlier loan from the current one.
std::optional<std::string> g_lent;
unsigned long g_lent_generation = 0;
std::uint32_t g_lent_time = 0;  // GDK_CURRENT_TIME: none
unsigned long g_lent_time_generation = 0;

// The lent token for one window, taken: a compositor honours a token once.
std::optional<std::string> take_lent() { return std::exchange(g_lent, std::nullopt); }

bool is_x11(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  (void)window;
  return false;
#endif
}

}  // namespace

std::optional<std::string> valid_activation_token(std::string_view token) {
  if (token.empty() || token.size() > MAX_ACTIVATION_TOKEN) return std::nullopt;
  for (char c : token)
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  return std::string(token);
}

std::optional<std::uint32_t> startup_id_time(std::string_view token) {
  const auto at = token.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const auto digits = token.substr(at + 5);
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t time = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    time = time * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // X11 times are 32-bit; 0 is CurrentTime, which would mean no time at all.
  if (time == 0 || time > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(time);
}

void take_launch_token() {
  const char* wayland = std::getenv("XDG_ACTIVATION_TOKEN");
  const char* x11 = std::getenv("DESKTOP_STARTUP_ID");
  if (wayland && *wayland)
    g_launch_token = valid_activation_token(wayland);
  else if (x11 && *x11)
    g_launch_token = valid_activation_token(x11);
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  ::unsetenv("DESKTOP_STARTUP_ID");
}

const std::optional<std::string>& launch_token() { return g_launch_token; }

void lend_activation(GtkEventLoop& loop, std::optional<std::string> token,
                     const std::function<void()>& work) {
  const auto generation = ++g_lent_generation;
  g_lent = std::move(token);
  work();
  // Queued after whatever `work` queued, so those tasks still find the token.
  loop.post([generation] {
    if (generation == g_lent_generation) g_lent.reset();
  });
}

void lend_user_time(GtkEventLoop& loop, std::uint32_t time, const std::function<void()>& work) {
  const auto generation = ++g_lent_time_generation;
  g_lent_time = time;
  work();
  loop.post([generation] {
    if (generation == g_lent_time_generation) g_lent_time = GDK_CURRENT_TIME;
  });
}

void show_window(GtkWindow* window) {
  // A window's first map is its activation, and GTK hands the startup id on as it realizes the
  // window. A window shown again is brought forward by the present that follows, which keeps
  // the token for itself.
  if (!gtk_widget_get_realized(GTK_WIDGET(window)))
    if (auto token = take_lent()) gtk_window_set_startup_id(window, token->c_str());
  gtk_widget_show(GTK_WIDGET(window));
}

void present_window(GtkWindow* window) {
  guint32 time = std::exchange(g_lent_time, GDK_CURRENT_TIME);
  if (auto token = take_lent()) {
    // On X11 this also ends the launcher's startup notification.
    gtk_window_set_startup_id(window, token->c_str());
    if (is_x11(window)) time = startup_id_time(*token).value_or(time);
  }
  gtk_window_present_with_time(window, time);
}

}  // namespace mirval::platform::gtk
