// The program as it starts (the same main, backend and setup), which writes "loaded" on
// standard output once its main window's start page has finished loading, then ends.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/embedded_config.h"
#include "config/embedded_files.h"
#include "platform/platform.h"
#include "shell/run.h"

namespace {

GtkWidget* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_web_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

[[noreturn]] void loaded() {
  std::fputs("loaded\n", stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

void watch_main_window() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* w = windows; w && !view; w = w->next) {
    if (std::string("main") == gtk_widget_get_name(GTK_WIDGET(w->data)))
      view = reinterpret_cast<WebKitWebView*>(find_web_view(GTK_WIDGET(w->data)));
  }
  g_list_free(windows);
  if (!view) std::_Exit(3);
  if (!webkit_web_view_is_loading(view)) loaded();
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) loaded();
                   }),
                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const auto identity = mirval::config::app_identity();
  // The icon set as the program's own main passes it: the desktop entries install it.
  std::vector<std::string> icons;
  for (auto png : mirval::embedded::app_icon_set()) icons.emplace_back(png);
  // The bridge's extension where the program run from this build finds it.
  auto platform = mirval::platform::make_gtk_platform(
      identity.identifier, identity.product_name, std::move(icons), {}, MIRVAL_WEB_EXTENSIONS_DIR);
  if (!platform) return 1;
  // Posted work runs once setup has returned: the main window exists by then.
  (*platform)->event_loop->post(watch_main_window);
  mirval::run(**platform, args, "/");
  return 2;
}
