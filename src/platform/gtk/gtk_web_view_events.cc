/*
 * Sorts a WebKit load GError into LoadError by its domain and code. The engine's network and
 * policy domains are checked first, then GLib's resolver, TLS and I/O domains, then libsoup's
 * session domain; anything else is Other.
 */
#include "platform/gtk/gtk_web_view_events.h"

#include "platform/gtk/gtk_compat.h"

namespace mirval::platform::gtk {

LoadError load_error_kind(const GError* error) {
  // A null error has nothing to classify.
  if (!error) return LoadError::Other;
  // Cancellation from the engine and G_IO_ERROR_CANCELLED below both map to Cancelled, so either
  // source gives one kind.
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
    return LoadError::Cancelled;
  if (error->domain == WEBKIT_POLICY_ERROR &&
      error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
    return LoadError::InterruptedByPolicy;
  // Every resolver error counts as an unresolved host, whatever its code.
  if (error->domain == G_RESOLVER_ERROR) return LoadError::HostNameNotResolved;
  if (error->domain == G_TLS_ERROR) return LoadError::Certificate;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return LoadError::Cancelled;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadError::CannotConnect;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return LoadError::ServerUnreachable;
      case G_IO_ERROR_TIMED_OUT:
        return LoadError::Timeout;
      case G_IO_ERROR_CONNECTION_CLOSED:  // the same code as G_IO_ERROR_BROKEN_PIPE
        return LoadError::ConnectionReset;
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadError::Disconnected;
      default:
        return LoadError::Other;
    }
  }
  // The three redirect codes become RedirectFailed; every other session code is treated as an
  // invalid response.
  if (error->domain == SOUP_SESSION_ERROR) {
    switch (error->code) {
      case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
      case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION:
      case SOUP_SESSION_ERROR_REDIRECT_BAD_URI:
        return LoadError::RedirectFailed;
      default:
        return LoadError::InvalidResponse;
    }
  }
  return LoadError::Other;
}

}  // namespace mirval::platform::gtk
