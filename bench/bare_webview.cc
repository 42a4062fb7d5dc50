// The floor for the bridge and for memory: a bare WebKitGTK program of our own that serves the
// same start page from the same page store on a custom scheme into one window, with one script
// message handler that answers each message at once.
//
// bare_webview --roundtrip [calls]   prints "roundtrip_us <n>", the mean time of one
//                                    postMessage round trip from the page, then ends
// bare_webview --idle                prints "loaded" and stays, for a look at its memory
// bare_webview --url <url> [ca.pem]  loads <url> and stays, for a look at its CPU and memory
//                                    at rest on a web page; a server certificate that chains
//                                    to the CA in ca.pem is accepted (the test service's)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/page_store.h"

namespace {

std::string g_body;
bool g_idle = false;
GTlsCertificate* g_extra_ca = nullptr;

// The page's server certificate is accepted only when it chains to the given CA; the load then
// starts again.
gboolean tls_error(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                   GTlsCertificateFlags, gpointer) {
  if (!g_extra_ca || g_tls_certificate_verify(certificate, nullptr, g_extra_ca) != 0) return FALSE;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                    g_uri_get_host(parsed));
  g_uri_unref(parsed);
  webkit_web_view_load_uri(view, uri);
  return TRUE;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto response = mirval::config::serve_local_path(webkit_uri_scheme_request_get_path(request));
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   response.content_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Answers with a small object, as a command's reply would be.
gboolean answer(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                gpointer) {
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* value = jsc_value_new_from_json(context, R"({"ok":true,"value":{"size":0}})");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (g_idle) {
    std::puts("loaded");
    std::fflush(stdout);
    return;
  }
  webkit_web_view_call_async_javascript_function(
      view, g_body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::fprintf(stderr, "bare_webview: %s\n", error ? error->message : "no value");
          std::_Exit(4);
        }
        char* text = jsc_value_to_string(value);
        std::printf("roundtrip_us %s\n", text);
        std::fflush(stdout);
        std::_Exit(0);
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const bool on_url = argc >= 3 && std::strcmp(argv[1], "--url") == 0;
  if (argc < 2 || (!on_url && std::strcmp(argv[1], "--roundtrip") != 0 &&
                   std::strcmp(argv[1], "--idle") != 0)) {
    std::fprintf(stderr,
                 "usage: bare_webview --roundtrip [calls] | --idle | --url <url> [ca.pem]\n");
    return 2;
  }
  g_idle = on_url || std::strcmp(argv[1], "--idle") == 0;
  if (on_url && argc > 3) {
    GError* error = nullptr;
    g_extra_ca = g_tls_certificate_new_from_file(argv[3], &error);
    if (!g_extra_ca) {
      std::fprintf(stderr, "bare_webview: %s\n", error->message);
      return 2;
    }
  }
  const int calls = !on_url && argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  g_body =
      "const h = window.webkit.messageHandlers.bare; const args = {path: '/tmp/x'};"
      "for (let i = 0; i < 100; i++) await h.postMessage(args);"
      "const n = " +
      std::to_string(calls) +
      "; const t0 = performance.now();"
      "for (let i = 0; i < n; i++) await h.postMessage(args);"
      "return ((performance.now() - t0) * 1000 / n).toFixed(1);";

  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  // Its web process is confined as the program's are.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "mirval-local", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "mirval-local");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(answer),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 780);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(tls_error), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           on_url ? argv[2] : "mirval-local://app.mirval-local.invalid/index.html");
  gtk_main();
  return 2;
}
