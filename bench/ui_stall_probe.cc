// How long the program's UI thread is held while a page runs one of its file commands on the
// largest input a page may give it, against the same thread while the page only waits. The
// program starts as it does (same main, backend and setup) in the XDG folders it is given; once
// its start page has loaded, a 1 ms timer on the UI thread records the longest gap between two
// of its runs while the page awaits each call in turn, and the probe prints one line per call,
// "stall_ms <what> <longest gap>", then ends.
//
// ui_stall_probe <folder of 100,000 entries> <file of the largest size fs_read takes>
// (the activity log is the one in the program's data folder)
#include <algorithm>
#include <chrono>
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

using Clock = std::chrono::steady_clock;

struct Phase {
  std::string name;
  std::string body;  // the page's part, awaited
};

std::vector<Phase> g_phases;
std::size_t g_next = 0;
Clock::time_point g_last_tick;
Clock::duration g_longest{};

gboolean tick(gpointer) {
  const auto now = Clock::now();
  g_longest = std::max(g_longest, now - g_last_tick);
  g_last_tick = now;
  return G_SOURCE_CONTINUE;
}

GtkWidget* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_web_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

void run_phase(WebKitWebView* view);

void phase_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::fprintf(stderr, "ui_stall_probe: %s\n", error ? error->message : "no value");
    std::_Exit(4);
  }
  char* text = jsc_value_to_string(value);
  const double ms = std::chrono::duration<double, std::milli>(g_longest).count();
  std::printf("stall_ms %s %.1f (%s)\n", g_phases[g_next].name.c_str(), ms, text);
  std::fflush(stdout);
  g_free(text);
  g_object_unref(value);
  ++g_next;
  run_phase(WEBKIT_WEB_VIEW(source));
}

void run_phase(WebKitWebView* view) {
  if (g_next == g_phases.size()) std::_Exit(0);
  g_last_tick = Clock::now();
  g_longest = {};
  webkit_web_view_call_async_javascript_function(view, g_phases[g_next].body.c_str(), -1,
                                                 nullptr, nullptr, nullptr, nullptr, phase_done,
                                                 nullptr);
}

void start(WebKitWebView* view) {
  g_timeout_add(1, tick, nullptr);
  run_phase(view);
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
  if (!webkit_web_view_is_loading(view)) return start(view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) start(v);
                   }),
                   nullptr);
}

// The page awaits the command and returns how much it got.
std::string call(const std::string& command, const mirval::json& args) {
  return "const r = await window.__DESKTOP_IPC__.invoke(" + mirval::js_string(command) + ", " +
         mirval::js_json(args) + "); return String(r.length);";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ui_stall_probe <folder of many entries> <largest file>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string file = argv[2];
  // The idle loop first and last: the floor every figure stands on.
  const std::string idle = "await new Promise(done => setTimeout(done, 3000)); return 'idle';";
  g_phases = {
      {"idle", idle},
      {"fs_activity", call("fs_activity", {{"limit", 100000000}})},
      {"fs_list", call("fs_list", {{"dir", folder}})},
      {"fs_read", call("fs_read", {{"path", file}})},
      {"idle", idle},
  };
  std::vector<std::string> args{argv[0]};
  const auto identity = mirval::config::app_identity();
  auto platform = mirval::platform::make_gtk_platform(identity.identifier, identity.product_name,
                                                      {}, {}, MIRVAL_WEB_EXTENSIONS_DIR);
  if (!platform) return 1;
  (*platform)->event_loop->post(watch_main_window);
  mirval::run(**platform, args, "/");
  return 2;
}
