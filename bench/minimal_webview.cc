// The floor: a minimal WebKitGTK program of our own that serves the same start page, from the
// same page store, on a custom scheme into one window, and writes "loaded" once it finished.
// Its web process runs in the engine's sandbox, as the program's do; "--no-sandbox" leaves it
// out, to show what the sandbox costs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/page_store.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc < 2 || std::string(argv[1]) != "--no-sandbox")
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(
      context, "mirval-local",
      [](WebKitURISchemeRequest* request, gpointer) {
        auto response =
            mirval::config::serve_local_path(webkit_uri_scheme_request_get_path(request));
        auto* body = new std::string(std::move(response.body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); },
            body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        webkit_uri_scheme_request_finish(request, stream,
                                         static_cast<gint64>(g_bytes_get_size(bytes)),
                                         response.content_type.c_str());
        g_object_unref(stream);
        g_bytes_unref(bytes);
      },
      nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "mirval-local");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 780);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     std::fputs("loaded\n", stdout);
                     std::fflush(stdout);
                     std::_Exit(0);
                   }),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           "mirval-local://app.mirval-local.invalid/index.html");
  gtk_main();
  return 2;
}
