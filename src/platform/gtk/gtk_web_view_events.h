/*
 * Stores one handler per web-view event and forwards each event to it. Each on_ method replaces
 * its stored function. The matching report method (load_failed, context_menu, page_fullscreen,
 * web_process_ended, page_responsive, window_key) calls that function and does nothing while none
 * is set. load_error_kind converts WebKit's GError into the engine-neutral LoadError.
 */
#pragma once

#include <functional>
#include <string>

#include "platform/web_view_events.h"

// A forward declaration, so this header needs no GLib include.
typedef struct _GError GError;

namespace mirval::platform::gtk {

// Holds the program's web-view event handlers and turns WebKit's errors into LoadError. UI
// thread.
class GtkWebViewEvents final : public WebViewEvents {
 public:
  // Each setter keeps a single handler: a second call replaces the first, and an empty function
  // stops delivery.
  void on_load_failed(std::function<void(const LoadFailure& failure)> handler) override {
    m_load_failed = std::move(handler);
  }
  void on_context_menu(std::function<void(const ContextMenuRequest& request)> handler) override {
    m_context_menu = std::move(handler);
  }
  void on_page_fullscreen(
      std::function<void(const std::string& window_label, bool fullscreen)> handler) override {
    m_fullscreen = std::move(handler);
  }

  void on_web_process_ended(
      std::function<void(const std::string& window_label, WebProcessEnd why)> handler) override {
    m_process_ended = std::move(handler);
  }
  void on_page_responsive(
      std::function<void(const std::string& window_label, bool responsive)> handler) override {
    m_responsive = std::move(handler);
  }
  void on_window_key(
      std::function<void(const std::string& window_label, WindowKey key)> handler) override {
    m_window_key = std::move(handler);
  }

  // Like every report method here, this drops the event when no handler has been set yet.
  void web_process_ended(const std::string& label, WebProcessEnd why) const {
    if (m_process_ended) m_process_ended(label, why);
  }
  void page_responsive(const std::string& label, bool responsive) const {
    if (m_responsive) m_responsive(label, responsive);
  }
  void window_key(const std::string& label, WindowKey key) const {
    if (m_window_key) m_window_key(label, key);
  }

  void load_failed(const LoadFailure& failure) const {
    if (m_load_failed) m_load_failed(failure);
  }
  void context_menu(const ContextMenuRequest& request) const {
    if (m_context_menu) m_context_menu(request);
  }
  void page_fullscreen(const std::string& label, bool fullscreen) const {
    if (m_fullscreen) m_fullscreen(label, fullscreen);
  }

 private:
  // Six handler slots, each empty until its on_ setter runs. The fullscreen and responsive slots
  // share a signature but stay separate.
  std::function<void(const LoadFailure&)> m_load_failed;
  std::function<void(const ContextMenuRequest&)> m_context_menu;
  std::function<void(const std::string&, bool)> m_fullscreen;
  std::function<void(const std::string&, WebProcessEnd)> m_process_ended;
  std::function<void(const std::string&, bool)> m_responsive;
  std::function<void(const std::string&, WindowKey)> m_window_key;
};

// The engine-neutral kind of a WebKit load error.
LoadError load_error_kind(const GError* error);

}  // namespace mirval::platform::gtk
