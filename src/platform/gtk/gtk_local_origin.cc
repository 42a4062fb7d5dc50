#include "platform/gtk/gtk_local_origin.h"

#include "common/url.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {

void GtkLocalOrigin::on_request(std::function<LocalResponse(const std::string&)> handler) {
  m_handler = std::move(handler);
}

void GtkLocalOrigin::attach(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, SCHEME, &GtkLocalOrigin::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context, so the pages may use what browsers keep for https (the microphone).
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
}

LocalResponse GtkLocalOrigin::respond(const std::string& uri, const std::string& path) {
  // Only the one host is the local origin; any other host of the scheme is nobody's page.
  auto parsed = parse_url(uri);
  if (!parsed || parsed->hostname() != HOST) return LocalResponse{404, "text/plain", "", {}};
  if (!m_handler) return LocalResponse{503, "text/plain", "", {}};
  return m_handler(path);
}

void GtkLocalOrigin::serve(WebKitURISchemeRequest* request, void* self) noexcept {
  auto* origin = static_cast<GtkLocalOrigin*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  LocalResponse response = origin->respond(uri ? uri : "", path ? path : "");

  // The body moves into GBytes, which frees it with the stream.
  auto* body = new std::string(std::move(response.body));
  const gint64 size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      body);
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  if (!response.content_type.empty())
    webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  if (!response.headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace mirval::platform::gtk
