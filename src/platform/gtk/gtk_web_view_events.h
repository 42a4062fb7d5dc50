#pragma once

#include <functional>
#include <string>

#include "platform/web_view_events.h"

typedef struct _GError GError;

namespace mirval::platform::gtk {

// Holds the program's web-view event handlers and turns WebKit's errors into LoadError. UI
// thread.
class GtkWebViewEvents final : public WebViewEvents {
 public:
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
  std::function<void(const LoadFailure&)> m_load_failed;
  std::function<void(const ContextMenuRequest&)> m_context_menu;
  std::function<void(const std::string&, bool)> m_fullscreen;
};

// The engine-neutral kind of a WebKit load error.
LoadError load_error_kind(const GError* error);

}  // namespace mirval::platform::gtk
