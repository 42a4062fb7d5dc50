#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_page_bridge.h"
#include "platform/windows.h"

typedef struct _GError GError;
typedef struct _GTlsCertificate GTlsCertificate;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace mirval::platform::gtk {

class GtkFindBar;
class GtkWindows;

// One app window: a GtkWindow with a header bar, a find bar and one web view. UI thread only.
class GtkAppWindow {
 public:
  // Builds the window and starts loading the first page. `token` is the bridge secret of this
  // window's shim. Fails when the icon is no picture.
  static Result<std::unique_ptr<GtkAppWindow>> create(GtkWindows& owner, WebKitWebContext* context,
                                                      const WindowSpec& spec, std::string token);
  ~GtkAppWindow();
  GtkAppWindow(const GtkAppWindow&) = delete;
  GtkAppWindow& operator=(const GtkAppWindow&) = delete;

  const std::string& label() const { return m_label; }
  const WebViewHandlers& handlers() const { return m_handlers; }
  GtkWindow* window() const;
  WebKitWebView* web_view() const { return m_view.get(); }
  // Built above the web view the first time it is asked for.
  GtkFindBar& find_bar();

  void show();
  void hide();
  void focus();
  void unminimize();
  void minimize();
  void set_always_on_top(bool on_top);
  bool is_visible() const;
  WindowGeometry geometry() const;
  void set_geometry(const WindowGeometry& geometry);
  void set_fullscreen(bool fullscreen);
  bool is_fullscreen() const { return m_fullscreen; }
  void set_background(Rgba color);
  void eval(std::string_view script);
  void navigate(const std::string& url);
  void reload();
  // The URL of the document committed in the web view: a load that has only started does not
  // count, while a same-document change (history API, fragment) does.
  const std::string& committed_url() const { return m_committed_url; }
  void set_zoom(double factor);
  // The window icon with `badge_png` drawn over its lower right quarter; none restores the
  // plain icon. Fails when the badge is no picture.
  Result<void> set_badge(std::optional<std::string_view> badge_png);
  bool is_active() const;
  // The urgency hint, until the window next gets the focus.
  void request_attention();
  // Opens GTK's emoji chooser at the pointer; the chosen emoji is typed into the page.
  void insert_emoji();

 private:
  GtkAppWindow(GtkWindows& owner, const WindowSpec& spec, std::string token);
  Result<void> build(WebKitWebContext* context, const WindowSpec& spec);
  void connect_signals();
  void connect_bridge_signals();
  GtkPageBridge::Sender bridge_sender() const;
  void connect_load_signals();
  void connect_page_request_signals();
  void connect_widget_signals();
  // Draws the title-bar icon for the scale the window is shown at.
  void draw_title_icon();
  void connect_window_signals();
  void on_load_changed(int event);
  void on_uri_changed();
  void set_committed_url(const char* uri);
  void on_configure();
  bool on_decide_policy(WebKitPolicyDecision* decision, int type);
  bool on_load_failed(const char* uri, GError* error);
  bool on_tls_failure(const char* uri, GTlsCertificate* certificate);
  bool consult_navigation(const std::string& url);

  GtkWindows& m_owner;
  const std::string m_label;
  const std::string m_token;
  const WebViewHandlers m_handlers;
  GObjectPtr<GtkWidget> m_window;
  GObjectPtr<WebKitUserContentManager> m_content;
  GObjectPtr<WebKitWebView> m_view;
  GObjectPtr<GdkPixbuf> m_icon;  // as built, without a badge
  // The badge the icon shows; a page that sets the same count again costs no new icon.
  std::optional<std::string> m_badge;
  std::unique_ptr<GtkFindBar> m_find_bar;
  GtkWidget* m_box = nullptr;     // the find bar over the web view; owned by the window
  GtkWidget* m_header = nullptr;  // owned by the window
  GtkWidget* m_icon_button = nullptr;
  GtkWidget* m_icon_image = nullptr;  // the button's picture of m_icon, when there is one
  GtkWidget* m_emoji_anchor = nullptr;  // an invisible entry that carries GTK's emoji chooser

  std::string m_committed_url = "about:blank";  // a new web view holds an empty document
  std::string m_committed_origin;               // its location_origin
  bool m_provisional = false;  // a main-frame load has started and not yet committed
  bool m_consulted = false;    // the navigation policy has spoken for the current load
  bool m_blocked = false;      // and it blocked it
  bool m_fullscreen = false;
  unsigned m_loads = 0;  // loads the program asked for
  // The address loaded again once its certificate verified against the extra CAs, until a load
  // commits: a second refusal of it is a failure like any other.
  std::string m_tls_retried;
  std::string m_retry_url;  // what the waiting retry loads
  unsigned m_retry_source = 0;
  int m_last_x = 0, m_last_y = 0, m_last_width = 0, m_last_height = 0;

  SignalScope m_signals;
};

}  // namespace mirval::platform::gtk
