#include "platform/gtk/gtk_app_window.h"

#include <algorithm>
#include <utility>

#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_appearance.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_find_bar.h"
#include "platform/gtk/gtk_navigation_policy.h"
#include "platform/gtk/gtk_page_bridge.h"
#include "platform/gtk/gtk_pixbuf.h"
#include "platform/gtk/gtk_web_permissions.h"
#include "platform/gtk/gtk_web_trust.h"
#include "platform/gtk/gtk_web_view_events.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/gtk/gtk_work_area.h"

#include <gdk/gdkx.h>

namespace mirval::platform::gtk {
namespace {

constexpr int TITLE_ICON_SIZE = 20;

GdkRGBA to_gdk(Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

void configure_settings(WebKitSettings* settings, const WindowSpec& spec) {
  if (spec.user_agent) webkit_settings_set_user_agent(settings, spec.user_agent->c_str());
  // Every window.open reaches the new-window policy instead of a pop-up blocker.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // The web app's voice input.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings,
                                                           !spec.settings.autoplay_without_gesture);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings,
                                                              spec.settings.swipe_navigation);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  // WebKitGTK has no status bubble, no zoom on Ctrl and the wheel and no reload or find keys of
  // its own, and it offers no switch for timer throttling: those settings need nothing here.
}

}  // namespace

GtkAppWindow::GtkAppWindow(GtkWindows& owner, const WindowSpec& spec, std::string token)
    : m_owner(owner),
      m_label(spec.label),
      m_token(std::move(token)),
      m_handlers(spec.handlers),
      m_committed_origin(location_origin(m_committed_url)) {}

Result<std::unique_ptr<GtkAppWindow>> GtkAppWindow::create(GtkWindows& owner,
                                                           WebKitWebContext* context,
                                                           const WindowSpec& spec,
                                                           std::string token) {
  std::unique_ptr<GtkAppWindow> window(new GtkAppWindow(owner, spec, std::move(token)));
  TRY(window->build(context, spec));
  return window;
}

Result<void> GtkAppWindow::build(WebKitWebContext* context, const WindowSpec& spec) {
  if (!spec.icon_png.empty()) m_icon = TRY(pixbuf_from_png(spec.icon_png, KEPT_ICON_SIDE));
  GdkPixbuf* icon = m_icon.get();

  m_content = adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      m_content.get(), GtkPageBridge::HANDLER_NAME, nullptr);
  // The shim first, then the program's scripts in order; all top frame, at document start.
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content.get(), script);
    webkit_user_script_unref(script);
  };
  add_script(GtkPageBridge::shim_script(m_token));
  for (const auto& source : spec.init_scripts) add_script(source);

  auto policies = adopt(webkit_website_policies_new_with_policies(
      "autoplay",
      spec.settings.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW
                                             : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr));
  m_view = adopt(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", m_content.get(),
                                              "website-policies", policies.get(), nullptr)));
  configure_settings(webkit_web_view_get_settings(m_view.get()), spec);
  if (spec.zoom > 0) webkit_web_view_set_zoom_level(m_view.get(), spec.zoom);

  m_window = retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(m_window.get());
  // The label names the widget, so the window can be told apart from outside (tests, a11y).
  gtk_widget_set_name(m_window.get(), m_label.c_str());
  gtk_window_set_title(window, spec.title.c_str());
  if (icon) gtk_window_set_icon(window, icon);
  m_header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(m_header), spec.title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(m_header), TRUE);
  if (spec.handlers.title_icon_menu) {
    // The title-bar icon that opens the program's menu in place of the window menu.
    m_icon_button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(m_icon_button), GTK_RELIEF_NONE);
    gtk_widget_set_focus_on_click(m_icon_button, FALSE);
    GtkWidget* image = nullptr;
    if (icon) {
      m_icon_image = image = gtk_image_new();
      draw_title_icon();
    } else {
      image = gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON);
    }
    gtk_button_set_image(GTK_BUTTON(m_icon_button), image);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(m_header), m_icon_button);
  }
  gtk_window_set_titlebar(window, m_header);
  gtk_widget_show_all(m_header);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(m_view.get()));
  // GTK 3 keeps its emoji chooser private to GtkEntry, so an invisible one-pixel entry over the
  // web view carries it; what the person picks goes on into the page.
  m_emoji_anchor = gtk_entry_new();
  gtk_widget_set_opacity(m_emoji_anchor, 0);
  gtk_widget_set_size_request(m_emoji_anchor, 1, 1);
  gtk_widget_set_halign(m_emoji_anchor, GTK_ALIGN_START);
  gtk_widget_set_valign(m_emoji_anchor, GTK_ALIGN_START);
  gtk_widget_set_can_focus(m_emoji_anchor, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_emoji_anchor);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), m_emoji_anchor, TRUE);
  m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(m_box), overlay, TRUE, TRUE, 0);
  gtk_widget_show(overlay);
  gtk_container_add(GTK_CONTAINER(window), m_box);
  gtk_widget_show(m_box);
  gtk_widget_show(GTK_WIDGET(m_view.get()));
  set_background(spec.background);

  // The first size fits the work area of the monitor the window opens on.
  WindowBox size{0, 0, spec.width, spec.height};
  WindowBox area;
  if (opening_work_area(gtk_widget_get_display(GTK_WIDGET(window)), area))
    size = fit_in({area.x, area.y, spec.width, spec.height}, area);
  gtk_window_set_default_size(window, size.width, size.height);
  // The minimum is the web view's, so it is the inner size whatever the title bar takes.
  if (spec.min_width > 0 || spec.min_height > 0)
    gtk_widget_set_size_request(GTK_WIDGET(m_view.get()), spec.min_width > 0 ? spec.min_width : -1,
                                spec.min_height > 0 ? spec.min_height : -1);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  apply_window_theme(spec.theme);

  connect_signals();
  m_provisional = true;
  webkit_web_view_load_uri(m_view.get(), spec.url.c_str());
  if (spec.visibility == Visibility::Shown) show();
  return {};
}

GtkAppWindow::~GtkAppWindow() {
  if (m_retry_source) g_source_remove(m_retry_source);
  m_signals.disconnect_all();
  m_find_bar.reset();
  if (m_content)
    webkit_user_content_manager_unregister_script_message_handler(m_content.get(),
                                                                  GtkPageBridge::HANDLER_NAME);
  if (m_window) gtk_widget_destroy(m_window.get());
}

GtkWindow* GtkAppWindow::window() const { return GTK_WINDOW(m_window.get()); }

GtkFindBar& GtkAppWindow::find_bar() {
  // Built the first time it opens: most windows never search, and the bar's entry, icons and
  // styles would otherwise be held for the whole run.
  if (!m_find_bar) {
    m_find_bar = std::make_unique<GtkFindBar>(m_view.get());
    gtk_box_pack_start(GTK_BOX(m_box), m_find_bar->widget(), FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(m_box), m_find_bar->widget(), 0);
  }
  return *m_find_bar;
}

void GtkAppWindow::connect_signals() {
  connect_bridge_signals();
  connect_load_signals();
  connect_page_request_signals();
  connect_widget_signals();
  connect_window_signals();
}

// The page bridge: the extension's user messages, or script messages with their reply where the
// extension is not loaded.
void GtkAppWindow::connect_bridge_signals() {
  m_signals.connect(
      m_view.get(), "user-message-received",
      callback([](WebKitWebView*, WebKitUserMessage* message, gpointer self) noexcept -> gboolean {
        auto* w = static_cast<GtkAppWindow*>(self);
        return w->m_owner.hooks().bridge.receive(w->bridge_sender(), message);
      }),
      this);
  const std::string message_signal =
      std::string("script-message-with-reply-received::") + GtkPageBridge::HANDLER_NAME;
  m_signals.connect(
      m_content.get(), message_signal.c_str(),
      callback([](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                  gpointer self) noexcept -> gboolean {
        auto* w = static_cast<GtkAppWindow*>(self);
        w->m_owner.hooks().bridge.receive(w->bridge_sender(), value, reply);
        return TRUE;
      }),
      this);
}

GtkPageBridge::Sender GtkAppWindow::bridge_sender() const {
  return {m_label, m_committed_url, m_committed_origin, m_token};
}

// The web view's loads: progress, address, the policy's decisions, new windows, failures and
// refused certificates.
void GtkAppWindow::connect_load_signals() {
  m_signals.connect(m_view.get(), "load-changed",
                    callback([](WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
                      static_cast<GtkAppWindow*>(self)->on_load_changed(event);
                    }),
                    this);
  m_signals.connect(m_view.get(), "notify::uri",
                    callback([](GObject*, GParamSpec*, gpointer self) noexcept {
                      static_cast<GtkAppWindow*>(self)->on_uri_changed();
                    }),
                    this);
  m_signals.connect(m_view.get(), "decide-policy",
                    callback([](WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self) noexcept -> gboolean {
                      return static_cast<GtkAppWindow*>(self)->on_decide_policy(decision, type);
                    }),
                    this);
  // The engine never opens a window of its own.
  m_signals.connect(m_view.get(), "create",
                    callback([](WebKitWebView*, WebKitNavigationAction*,
                                gpointer) noexcept -> GtkWidget* { return nullptr; }),
                    this);
  m_signals.connect(m_view.get(), "load-failed",
                    callback([](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                gpointer self) noexcept -> gboolean {
                      return static_cast<GtkAppWindow*>(self)->on_load_failed(uri, error);
                    }),
                    this);
  m_signals.connect(m_view.get(), "load-failed-with-tls-errors",
                    callback([](WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags, gpointer self) noexcept -> gboolean {
                      return static_cast<GtkAppWindow*>(self)->on_tls_failure(uri, certificate);
                    }),
                    this);
  // A subresource refused for its certificate (a page's fetch to the web app) is checked the
  // same way; the page's own retry then reaches the host.
  m_signals.connect(m_view.get(), "resource-load-started",
                    callback([](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                gpointer self) noexcept {
                      auto* w = static_cast<GtkAppWindow*>(self);
                      w->m_signals.connect(
                          resource, "failed-with-tls-errors",
                          callback([](WebKitWebResource* r, GTlsCertificate* certificate,
                                      GTlsCertificateFlags, gpointer self) noexcept {
                            static_cast<GtkAppWindow*>(self)->m_owner.hooks().trust.accept(
                                webkit_web_resource_get_uri(r), certificate);
                          }),
                          w);
                    }),
                    this);
}

// What the page asks of the program: permissions, the context menu and full screen.
void GtkAppWindow::connect_page_request_signals() {
  m_signals.connect(
      m_view.get(), "permission-request",
      callback(
          [](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) noexcept -> gboolean {
            auto* w = static_cast<GtkAppWindow*>(self);
            return w->m_owner.hooks().permissions.handle(w->m_label, w->m_committed_url, request);
          }),
      this);
  if (m_handlers.context_menu) {
    m_signals.connect(m_view.get(), "context-menu",
                      callback([](WebKitWebView*, WebKitContextMenu*, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self) noexcept -> gboolean {
                        auto* w = static_cast<GtkAppWindow*>(self);
                        ContextMenuRequest request;
                        request.window_label = w->m_label;
                        if (webkit_hit_test_result_context_is_link(hit)) {
                          if (const char* link = webkit_hit_test_result_get_link_uri(hit))
                            request.link = link;
                        }
                        request.is_editable = webkit_hit_test_result_context_is_editable(hit);
                        request.has_selection = webkit_hit_test_result_context_is_selection(hit);
                        gdouble x = 0, y = 0;
                        if (event && gdk_event_get_coords(event, &x, &y)) {
                          request.x = static_cast<std::int32_t>(x);
                          request.y = static_cast<std::int32_t>(y);
                        }
                        w->m_owner.hooks().events.context_menu(request);
                        // The engine's own menu never shows.
                        return TRUE;
                      }),
                      this);
  }
  if (m_handlers.page_fullscreen) {
    // Handled here, the engine leaves the window as it is; the program decides.
    m_signals.connect(m_view.get(), "enter-fullscreen",
                      callback([](WebKitWebView*, gpointer self) noexcept -> gboolean {
                        auto* w = static_cast<GtkAppWindow*>(self);
                        w->m_owner.hooks().events.page_fullscreen(w->m_label, true);
                        return TRUE;
                      }),
                      this);
    m_signals.connect(m_view.get(), "leave-fullscreen",
                      callback([](WebKitWebView*, gpointer self) noexcept -> gboolean {
                        auto* w = static_cast<GtkAppWindow*>(self);
                        w->m_owner.hooks().events.page_fullscreen(w->m_label, false);
                        return TRUE;
                      }),
                      this);
  }
}

// The window's own widgets: the emoji chooser's entry and the title-bar icon.
void GtkAppWindow::connect_widget_signals() {
  m_signals.connect(m_emoji_anchor, "changed",
                    callback([](GtkEditable* entry, gpointer self) noexcept {
                      auto* w = static_cast<GtkAppWindow*>(self);
                      std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
                      if (text.empty()) return;
                      gtk_entry_set_text(GTK_ENTRY(entry), "");
                      gtk_widget_grab_focus(GTK_WIDGET(w->m_view.get()));
                      webkit_web_view_execute_editing_command_with_argument(
                          w->m_view.get(), "InsertText", text.c_str());
                    }),
                    this);
  if (m_icon_image) {
    m_signals.connect(m_icon_image, "notify::scale-factor",
                      callback([](GtkWidget*, GParamSpec*, gpointer self) noexcept {
                        static_cast<GtkAppWindow*>(self)->draw_title_icon();
                      }),
                      this);
  }
  if (m_icon_button) {
    m_signals.connect(m_icon_button, "clicked",
                      callback([](GtkButton* button, gpointer self) noexcept {
                        auto* w = static_cast<GtkAppWindow*>(self);
                        // The menu opens under the icon, in web-view coordinates.
                        GtkAllocation at{};
                        gtk_widget_get_allocation(GTK_WIDGET(button), &at);
                        w->m_owner.report_title_icon_click(w->m_label, at.x, 0);
                      }),
                      this);
  }
}

// A picture of TITLE_ICON_SIZE logical pixels holds that many device pixels times the scale:
// scaled from the kept icon at that size, not scaled up again from a small one by GTK.
void GtkAppWindow::draw_title_icon() {
  if (!m_icon_image || !m_icon) return;
  const int scale = std::max(1, gtk_widget_get_scale_factor(m_icon_image));
  const int side = TITLE_ICON_SIZE * scale;
  auto sized = adopt(gdk_pixbuf_scale_simple(m_icon.get(), side, side, GDK_INTERP_HYPER));
  if (!sized) return;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(sized.get(), scale, nullptr);
  gtk_image_set_from_surface(GTK_IMAGE(m_icon_image), surface);
  cairo_surface_destroy(surface);
}

// The toplevel window: closing, focus, geometry and state.
void GtkAppWindow::connect_window_signals() {
  m_signals.connect(m_window.get(), "delete-event",
                    callback([](GtkWidget*, GdkEvent*, gpointer self) noexcept -> gboolean {
                      auto* w = static_cast<GtkAppWindow*>(self);
                      bool prevent = false;
                      WindowEvent event{WindowEventKind::CloseRequested, &prevent};
                      w->m_owner.report(w->m_label, event);
                      // Either way GTK does not destroy the window itself: a close that goes ahead
                      // leaves the table, which destroys the window after this handler.
                      if (!prevent) w->m_owner.remove_closed(w->m_label);
                      return TRUE;
                    }),
                    this);
  m_signals.connect(m_window.get(), "focus-in-event",
                    callback([](GtkWidget*, GdkEvent*, gpointer self) noexcept -> gboolean {
                      auto* w = static_cast<GtkAppWindow*>(self);
                      gtk_window_set_urgency_hint(w->window(), FALSE);
                      WindowEvent event{WindowEventKind::Focused, nullptr};
                      w->m_owner.report(w->m_label, event);
                      return FALSE;
                    }),
                    this);
  m_signals.connect(m_window.get(), "focus-out-event",
                    callback([](GtkWidget*, GdkEvent*, gpointer self) noexcept -> gboolean {
                      auto* w = static_cast<GtkAppWindow*>(self);
                      WindowEvent event{WindowEventKind::Unfocused, nullptr};
                      w->m_owner.report(w->m_label, event);
                      return FALSE;
                    }),
                    this);
  m_signals.connect(m_window.get(), "configure-event",
                    callback([](GtkWidget*, GdkEvent*, gpointer self) noexcept -> gboolean {
                      static_cast<GtkAppWindow*>(self)->on_configure();
                      return FALSE;
                    }),
                    this);
  m_signals.connect(
      m_window.get(), "window-state-event",
      callback([](GtkWidget*, GdkEventWindowState* e, gpointer self) noexcept -> gboolean {
        static_cast<GtkAppWindow*>(self)->m_fullscreen =
            (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
      }),
      this);
}

// WebKitGTK asks the navigation policy of every frame alike and does not say which frame a
// navigation is for (it has no counterpart of WKNavigationAction.targetFrame), while the
// program decides for the main frame only. The main frame's load is therefore decided when its
// main resource answers (the response decision knows the frame), or when it fails before any
// answer; a blocked load is stopped there and leaves the page as it was.
bool GtkAppWindow::on_decide_policy(WebKitPolicyDecision* decision, int type) {
  if (!m_handlers.navigation) return FALSE;
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return FALSE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      webkit_policy_decision_ignore(decision);
      m_owner.hooks().navigation.new_window(NavigationRequest{m_label, uri ? uri : ""});
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (consult_navigation(uri ? uri : "")) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Asks the policy once per main-frame load; true when the load may go on.
bool GtkAppWindow::consult_navigation(const std::string& url) {
  if (m_consulted) return !m_blocked;
  m_consulted = true;
  m_blocked = m_owner.hooks().navigation.decide(NavigationRequest{m_label, url}) ==
              NavigationDecision::Block;
  return !m_blocked;
}

bool GtkAppWindow::on_load_failed(const char* uri, GError* error) {
  const std::string url = uri ? uri : "";
  // A load stopped or replaced before its server answered (another click, the page, the
  // program) has nothing to decide: nobody is going there any more, so it opens nothing.
  if (load_error_kind(error) == LoadError::Cancelled && !m_consulted) return TRUE;
  // A load that failed before its server answered has not met the policy yet: a blocked one
  // is no failure (a mailto: link, an external site that is down).
  if (m_handlers.navigation && !consult_navigation(url)) return TRUE;
  if (!m_handlers.load_failures) return FALSE;
  LoadFailure failure;
  failure.window_label = m_label;
  failure.url = url;
  failure.error = load_error_kind(error);
  if (WebKitWebResource* main = webkit_web_view_get_main_resource(m_view.get())) {
    WebKitURIResponse* response = webkit_web_resource_get_response(main);
    const char* response_uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (response_uri && url == response_uri)
      failure.http_status = static_cast<int>(webkit_uri_response_get_status_code(response));
  }
  const unsigned loads_before = m_loads;
  m_owner.hooks().events.load_failed(failure);
  // When the program sent the window elsewhere (its offline page), the engine's error page must
  // not replace that load; otherwise the engine's page stays.
  return m_loads != loads_before;
}

bool GtkAppWindow::on_tls_failure(const char* uri, GTlsCertificate* certificate) {
  const std::string url = uri ? uri : "";
  if (url.empty() || url == m_tls_retried) return false;
  if (!m_owner.hooks().trust.accept(uri, certificate)) return false;
  // The failed load still finishes after this handler; the new one starts once it has.
  m_tls_retried = url;
  m_retry_url = url;
  if (m_retry_source) g_source_remove(m_retry_source);
  m_retry_source = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) noexcept -> gboolean {
        auto* w = static_cast<GtkAppWindow*>(self);
        w->m_retry_source = 0;
        w->m_provisional = true;
        webkit_web_view_load_uri(w->m_view.get(), w->m_retry_url.c_str());
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  return true;
}

void GtkAppWindow::on_load_changed(int event) {
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
      m_provisional = true;
      m_consulted = false;
      m_blocked = false;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      m_provisional = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      m_provisional = false;
      m_tls_retried.clear();
      if (const char* uri = webkit_web_view_get_uri(m_view.get())) set_committed_url(uri);
      break;
    case WEBKIT_LOAD_FINISHED:
      m_provisional = false;
      break;
  }
}

void GtkAppWindow::on_uri_changed() {
  // While a load is provisional the URI is the one being loaded, not the document's.
  if (m_provisional) return;
  if (const char* uri = webkit_web_view_get_uri(m_view.get())) set_committed_url(uri);
}

void GtkAppWindow::set_committed_url(const char* uri) {
  if (m_committed_url == uri) return;
  m_committed_url = uri;
  // Every message of the document is checked against its origin; it is parsed once per commit.
  m_committed_origin = location_origin(m_committed_url);
}

void GtkAppWindow::on_configure() {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window(), &x, &y);
  gtk_window_get_size(window(), &width, &height);
  const bool moved = x != m_last_x || y != m_last_y;
  const bool resized = width != m_last_width || height != m_last_height;
  m_last_x = x;
  m_last_y = y;
  m_last_width = width;
  m_last_height = height;
  if (moved) {
    WindowEvent event{WindowEventKind::Moved, nullptr};
    m_owner.report(m_label, event);
  }
  if (resized) {
    WindowEvent event{WindowEventKind::Resized, nullptr};
    m_owner.report(m_label, event);
  }
}

void GtkAppWindow::show() {
  if (!is_visible()) show_window(window());
}

void GtkAppWindow::hide() { gtk_widget_hide(m_window.get()); }

void GtkAppWindow::focus() { present_window(window()); }

void GtkAppWindow::unminimize() { gtk_window_deiconify(window()); }

namespace {

gboolean iconify_once_mapped(GtkWidget* widget, GdkEvent*, gpointer) noexcept {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&iconify_once_mapped),
                                       nullptr);
  gtk_window_iconify(GTK_WINDOW(widget));
  return FALSE;
}

}  // namespace

void GtkAppWindow::minimize() {
  GtkWidget* widget = m_window.get();
  gtk_window_iconify(window());
  if (gtk_widget_get_visible(widget)) return;
  // An X11 window maps iconified from the start; Wayland has no such state, so there the window
  // asks once the compositor shows it.
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)))
    g_signal_connect(widget, "map-event", G_CALLBACK(&iconify_once_mapped), nullptr);
  gtk_widget_show(widget);
}

void GtkAppWindow::set_always_on_top(bool on_top) { gtk_window_set_keep_above(window(), on_top); }

bool GtkAppWindow::is_visible() const { return gtk_widget_get_visible(m_window.get()); }

WindowGeometry GtkAppWindow::geometry() const {
  WindowGeometry g;
  gtk_window_get_position(window(), &g.x, &g.y);
  gtk_window_get_size(window(), &g.width, &g.height);
  g.maximized = gtk_window_is_maximized(window());
  g.visible = is_visible();
  g.decorated = gtk_window_get_decorated(window());
  g.fullscreen = m_fullscreen;
  return g;
}

void GtkAppWindow::set_geometry(const WindowGeometry& g) {
  gtk_window_set_decorated(window(), g.decorated);
  // A size and place kept from another screen, or from before a panel moved, are fitted to the
  // work area of the monitor they fall on.
  WindowBox box{g.x, g.y, g.width, g.height};
  WindowBox area;
  if (g.width > 0 && g.height > 0 &&
      work_area_of(gtk_widget_get_display(m_window.get()), box, area))
    box = fit_in(box, area);
  if (box.width > 0 && box.height > 0) gtk_window_resize(window(), box.width, box.height);
  gtk_window_move(window(), box.x, box.y);
  if (g.maximized)
    gtk_window_maximize(window());
  else
    gtk_window_unmaximize(window());
  set_fullscreen(g.fullscreen);
}

void GtkAppWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen)
    gtk_window_fullscreen(window());
  else
    gtk_window_unfullscreen(window());
}

void GtkAppWindow::set_background(Rgba color) {
  const GdkRGBA rgba = to_gdk(color);
  webkit_web_view_set_background_color(m_view.get(), &rgba);
  set_window_background(m_window.get(), rgba);
}

void GtkAppWindow::eval(std::string_view script) {
  compat::evaluate_script(m_view.get(), script.data(), static_cast<gssize>(script.size()));
}

void GtkAppWindow::navigate(const std::string& url) {
  ++m_loads;
  // The program's own load wins over a retry still waiting.
  if (m_retry_source) g_source_remove(std::exchange(m_retry_source, 0));
  m_provisional = true;
  webkit_web_view_load_uri(m_view.get(), url.c_str());
}

void GtkAppWindow::reload() {
  ++m_loads;
  webkit_web_view_reload(m_view.get());
}

Result<void> GtkAppWindow::set_badge(std::optional<std::string_view> badge_png) {
  // Each new icon is drawn at full size and sent to the X server whole (_NET_WM_ICON).
  if (badge_png ? m_badge == *badge_png : !m_badge) return {};
  if (!badge_png) {
    gtk_window_set_icon(window(), m_icon.get());
    m_badge.reset();
    return {};
  }
  auto badge = TRY(pixbuf_from_png(std::string(*badge_png)));
  m_badge = std::string(*badge_png);
  // Without an icon of its own the window shows the badge alone.
  if (!m_icon) {
    gtk_window_set_icon(window(), badge.get());
    return {};
  }
  gtk_window_set_icon(window(), with_badge(m_icon.get(), badge.get()).get());
  return {};
}

bool GtkAppWindow::is_active() const { return gtk_window_is_active(window()); }

void GtkAppWindow::request_attention() { gtk_window_set_urgency_hint(window(), TRUE); }

void GtkAppWindow::insert_emoji() {
  int x = 0, y = 0;
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(m_view.get()));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window.get()));
  if (target && seat)
    gdk_window_get_device_position(target, gdk_seat_get_pointer(seat), &x, &y, nullptr);
  gtk_widget_set_margin_start(m_emoji_anchor, std::max(0, x));
  gtk_widget_set_margin_top(m_emoji_anchor, std::max(0, y));
  gtk_widget_show(m_emoji_anchor);
  g_signal_emit_by_name(m_emoji_anchor, "insert-emoji");
}

void GtkAppWindow::set_zoom(double factor) { webkit_web_view_set_zoom_level(m_view.get(), factor); }

}  // namespace mirval::platform::gtk
