// The web process's side of the page bridge. WebKit loads this module into every web process of
// the program's web context, and it gives the page world of each main frame one function: it
// takes the shim's message text, sends it to the app window as a user message, and returns a
// promise of the reply's text. A script message would reach the program as a JavaScript value,
// which costs the program's own process a JavaScript engine of its own to read; a user message
// is plain data on both sides. It links nothing of the program's own and keeps no state but the
// two names the program gives it at start.

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

namespace {

struct BridgeNames {
  // The global the page world gets, and the name of the messages it sends.
  std::string function;
  std::string message;
};

// Both set once, when the module is initialised, and kept for the life of the process.
WebKitWebExtension* g_extension = nullptr;
BridgeNames* g_names = nullptr;

// A promise waiting for its reply; holds its two settling functions until then.
struct PendingCall {
  JSCValue* resolve = nullptr;
  JSCValue* reject = nullptr;
  ~PendingCall() {
    if (resolve) g_object_unref(resolve);
    if (reject) g_object_unref(reject);
  }
};

void call_with_text(JSCValue* function, const char* text) {
  JSCValue* result = jsc_value_function_call(function, G_TYPE_STRING, text, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
    call_with_text(call->resolve, g_variant_get_string(parameters, nullptr));
  else
    call_with_text(call->reject, error ? error->message : "invalid reply");
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);
}

// What the promise's executor needs of the call.
struct Outgoing {
  guint64 page_id;
  JSCValue* text;
};

void start_call(JSCValue* resolve, JSCValue* reject, gpointer data) noexcept {
  const auto* out = static_cast<const Outgoing*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, out->page_id);
  if (!page) {
    call_with_text(reject, "the page is gone");
    return;
  }
  // Anything but a string reaches the window as a message without text, which it refuses as it
  // refuses any other malformed message.
  GVariant* parameters = nullptr;
  if (out->text && jsc_value_is_string(out->text)) {
    // Checked once here and handed over as trusted: a file's text may be large.
    char* text = jsc_value_to_string(out->text);
    const char* text_end = nullptr;
    if (text && g_utf8_validate(text, -1, &text_end))
      parameters = g_variant_new_from_data(
          G_VARIANT_TYPE_STRING, text, static_cast<gsize>(text_end - text) + 1, TRUE, g_free, text);
    else
      g_free(text);
  }
  auto* call = new PendingCall;
  call->resolve = JSC_VALUE(g_object_ref(resolve));
  call->reject = JSC_VALUE(g_object_ref(reject));
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(g_names->message.c_str(), parameters), nullptr, on_reply, call);
}

JSCValue* send(JSCValue* text, gpointer data) noexcept {
  Outgoing out{*static_cast<const guint64*>(data), text};
  return jsc_value_new_promise(jsc_context_get_current(), start_call, &out);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) noexcept {
  // Sub-frames never get the function, so no frame of another origin can send a message.
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* global = jsc_context_get_global_object(context);
  // The function looks its page up by id at each call, so it never holds a page that has gone.
  auto* page_id = g_new(guint64, 1);
  *page_id = webkit_web_page_get_id(page);
  JSCValue* function = jsc_value_new_function(context, g_names->function.c_str(), G_CALLBACK(send),
                                              page_id, g_free, JSC_TYPE_VALUE, 1, JSC_TYPE_VALUE);
  // Neither writable nor configurable: the window object is cleared before any script of the
  // document runs, so what the shim takes at document start is this function.
  jsc_value_object_define_property_data(global, g_names->function.c_str(), JSCValuePropertyFlags(0),
                                        function);
  g_object_unref(function);
  g_object_unref(global);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (g_names || !data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) return;
  const char* function = nullptr;
  const char* message = nullptr;
  g_variant_get(data, "(&s&s)", &function, &message);
  if (!*function || !*message) return;
  g_extension = extension;
  g_names = new BridgeNames{function, message};
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
