/*
 * Turns a WebKit permission request into the engine-neutral PermissionRequest, asks the program's
 * handler, and carries its answer back to the engine. kinds_of reads the request's GObject type to
 * pick one or more PermissionKind values. handle bundles them with the window label and page URL,
 * and it settles the request only when the handler gives a firm Allow or Deny.
 */
#include "platform/gtk/gtk_web_permissions.h"

#include "platform/gtk/gtk_compat.h"

namespace mirval::platform::gtk {
namespace {

// A user media request can name both devices at once, so a call asking for microphone and camera
// yields {Microphone, Camera}. Every other request type yields exactly one kind, and Other when
// the type is not recognized.
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_audio_device(media))
      kinds.push_back(PermissionKind::Microphone);
    if (webkit_user_media_permission_is_for_video_device(media))
      kinds.push_back(PermissionKind::Camera);
    // Screen sharing has no kind of its own.
    if (kinds.empty()) kinds.push_back(PermissionKind::Other);
    return kinds;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Geolocation};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::Notifications};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::ClipboardRead};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request))
    return {PermissionKind::MediaKeySystem};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {PermissionKind::PointerLock};
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
    return {PermissionKind::WebsiteData};
  return {PermissionKind::Other};
}

}  // namespace

bool GtkWebPermissions::handle(const std::string& window_label, const std::string& page_url,
                               WebKitPermissionRequest* request) const {
  // With no handler set, the request is left to the engine's own rule.
  if (!m_handler) return false;
  PermissionRequest asked{window_label, page_url, kinds_of(request)};
  switch (m_handler(asked)) {
    case PermissionDecision::Allow:
      webkit_permission_request_allow(request);
      return true;
    case PermissionDecision::Deny:
      webkit_permission_request_deny(request);
      return true;
    // Default returns false, leaving the request to the engine just as a missing handler does.
    case PermissionDecision::Default:
      break;
  }
  return false;
}

}  // namespace mirval::platform::gtk
