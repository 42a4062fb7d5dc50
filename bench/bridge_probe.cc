// A page's command round trip in the program: the program starts as it does (same main,
// backend and setup) in the XDG folders it is given, and once its start page has loaded, the
// page calls `fs_stat` on a file through the bridge, one call after another, and the probe
// prints the mean time of one call in microseconds ("roundtrip_us <n>"), then ends.
//
// bridge_probe <file inside an authorized folder> [calls]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/json.h"
#include "config/embedded_config.h"
#include "platform/platform.h"
#include "shell/run.h"

namespace {

std::string g_body;

GtkWidget* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_web_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

void measure(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(
      view, g_body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::fprintf(stderr, "bridge_probe: %s\n", error ? error->message : "no value");
          std::_Exit(4);
        }
        char* text = jsc_value_to_string(value);
        std::printf("roundtrip_us %s\n", text);
        std::fflush(stdout);
        std::_Exit(0);
      },
      nullptr);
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
  if (!webkit_web_view_is_loading(view)) return measure(view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) measure(v);
                   }),
                   nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bridge_probe <file in an authorized folder> [calls]\n");
    return 2;
  }
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  // Warm-up calls first; the timed ones follow one after another, as a page awaits them.
  g_body = "const ipc = window.__DESKTOP_IPC__; const args = {path: " + mirval::js_string(argv[1]) +
           "};"
           "for (let i = 0; i < 100; i++) await ipc.invoke('fs_stat', args);"
           "const n = " +
           std::to_string(calls) +
           "; const t0 = performance.now();"
           "for (let i = 0; i < n; i++) await ipc.invoke('fs_stat', args);"
           "return ((performance.now() - t0) * 1000 / n).toFixed(1);";
  std::vector<std::string> args{argv[0]};
  const auto identity = mirval::config::app_identity();
  // The bridge's extension where the program run from this build finds it.
  auto platform = mirval::platform::make_gtk_platform(identity.identifier, identity.product_name,
                                                      {}, {}, MIRVAL_WEB_EXTENSIONS_DIR);
  if (!platform) return 1;
  (*platform)->event_loop->post(watch_main_window);
  mirval::run(**platform, args, "/");
  return 2;
}
