/*
 * Keeps every app window keyed by its label and runs each window operation through the event loop.
 * A public method asserts the UI thread and passes its work to m_loop.call; the lambda looks the
 * label up in m_windows, so an unknown label gives "window not found" or an empty optional and
 * never touches a window. build gives each new window a fresh random token. close and
 * remove_closed take the window out of the map at once, and dispose_later keeps it alive until the
 * loop runs again. find, native_window and web_view read the map directly, without m_loop.call.
 */
#include "platform/gtk/gtk_windows.h"

#include <array>
#include <cstdint>

#include "common/hex.h"
#include "platform/gtk/gtk_app_window.h"
#include "platform/gtk/gtk_appearance.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/random_source.h"
#include "platform/ui_thread.h"

namespace mirval::platform::gtk {
namespace {

// The error text for an unknown label, shared by with_window, close and clear_browsing_data.
constexpr const char* NOT_FOUND = "window not found";

// Sixteen random bytes, hex-encoded, give a 32-character token; a failure of the random source
// fails the whole build.
Result<std::string> new_token(RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  TRY(random.fill(bytes.data(), bytes.size()));
  return hex_encode(bytes);
}

}  // namespace

// The loop, web context and random source are held by reference, so each must outlive this object.
GtkWindows::GtkWindows(GtkEventLoop& loop, GtkWebContext& context, GtkWebHooks hooks,
                       RandomSource& random)
    : m_loop(loop), m_context(context), m_hooks(hooks), m_random(random) {}

GtkWindows::~GtkWindows() = default;

// Labels are unique: a second build with a label already in use fails before any token or window
// is made, and the existing window is untouched.
Result<void> GtkWindows::build(const WindowSpec& spec) {
  assert_ui_thread();
  return m_loop.call([&]() -> Result<void> {
    if (m_windows.count(spec.label)) return Error("a window with the same label already exists");
    // TRY returns the error out of the lambda, so nothing is added to the map when the token or
    // the window cannot be made.
    auto token = TRY(new_token(m_random));
    auto window = TRY(GtkAppWindow::create(*this, m_context.get(), spec, std::move(token)));
    m_windows.emplace(spec.label, std::move(window));
    return {};
  });
}

// Unlike most methods here, exists and labels do not assert the UI thread.
bool GtkWindows::exists(std::string_view label) {
  return m_loop.call([&] { return m_windows.find(label) != m_windows.end(); });
}

std::vector<std::string> GtkWindows::labels() {
  return m_loop.call([&] {
    std::vector<std::string> out;
    for (const auto& [label, w] : m_windows) out.push_back(label);
    return out;
  });
}

// Runs f on the window with that label. The result only tells whether the label was found; f
// itself reports nothing back. Most of the setters below are one-line uses of this.
Result<void> GtkWindows::with_window(std::string_view label,
                                     const std::function<void(GtkAppWindow&)>& f) {
  return m_loop.call([&]() -> Result<void> {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return Error(NOT_FOUND);
    f(*it->second);
    return {};
  });
}

Result<void> GtkWindows::show(std::string_view label) {
  assert_ui_thread();
  return with_window(label, [](GtkAppWindow& w) { w.show(); });
}

Result<void> GtkWindows::hide(std::string_view label) {
  assert_ui_thread();
  return with_window(label, [](GtkAppWindow& w) { w.hide(); });
}

Result<void> GtkWindows::focus(std::string_view label) {
  assert_ui_thread();
  return with_window(label, [](GtkAppWindow& w) { w.focus(); });
}

Result<void> GtkWindows::unminimize(std::string_view label) {
  assert_ui_thread();
  return with_window(label, [](GtkAppWindow& w) { w.unminimize(); });
}

Result<void> GtkWindows::minimize(std::string_view label) {
  assert_ui_thread();
  return with_window(label, [](GtkAppWindow& w) { w.minimize(); });
}

Result<void> GtkWindows::set_always_on_top(std::string_view label, bool on_top) {
  assert_ui_thread();
  return with_window(label, [on_top](GtkAppWindow& w) { w.set_always_on_top(on_top); });
}

// The window leaves the map before it is disposed, so a later lookup of the label fails even while
// the window object still exists.
Result<void> GtkWindows::close(std::string_view label) {
  assert_ui_thread();
  return m_loop.call([&]() -> Result<void> {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return Error(NOT_FOUND);
    auto window = std::move(it->second);
    m_windows.erase(it);
    // dispose_later hides the window now and frees it only after any of its own signal handlers on
    // the stack have returned.
    dispose_later(std::move(window));
    return {};
  });
}

// An unknown label reads as not visible, whereas the queries below give nullopt for it.
bool GtkWindows::is_visible(std::string_view label) {
  assert_ui_thread();
  return m_loop.call([&] {
    auto it = m_windows.find(label);
    return it != m_windows.end() && it->second->is_visible();
  });
}

std::optional<bool> GtkWindows::is_minimized(std::string_view label) {
  assert_ui_thread();
  return m_loop.call([&]() -> std::optional<bool> {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    // A window that was never mapped has no GdkWindow and cannot be iconified.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(it->second->window()));
    if (!gdk) return false;
    // Only the iconified bit is tested, so maximized or fullscreen bits set alongside it do not
    // change the answer.
    return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

std::optional<WindowGeometry> GtkWindows::geometry(std::string_view label) {
  assert_ui_thread();
  return m_loop.call([&]() -> std::optional<WindowGeometry> {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    return it->second->geometry();
  });
}

Result<void> GtkWindows::set_geometry(std::string_view label, const WindowGeometry& geometry) {
  assert_ui_thread();
  return with_window(label, [&](GtkAppWindow& w) { w.set_geometry(geometry); });
}

Result<void> GtkWindows::set_fullscreen(std::string_view label, bool fullscreen) {
  assert_ui_thread();
  return with_window(label, [fullscreen](GtkAppWindow& w) { w.set_fullscreen(fullscreen); });
}

std::optional<bool> GtkWindows::is_fullscreen(std::string_view label) {
  assert_ui_thread();
  return m_loop.call([&]() -> std::optional<bool> {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    return it->second->is_fullscreen();
  });
}

Result<void> GtkWindows::set_theme(std::string_view label, WindowTheme theme) {
  assert_ui_thread();
  // The window itself is not used; apply_window_theme takes no window, so the label only has to
  // exist.
  return with_window(label, [theme](GtkAppWindow&) { apply_window_theme(theme); });
}

Result<void> GtkWindows::set_background(std::string_view label, Rgba color) {
  assert_ui_thread();
  return with_window(label, [color](GtkAppWindow& w) { w.set_background(color); });
}

Result<void> GtkWindows::eval(std::string_view label, std::string_view script) {
  assert_ui_thread();
  return with_window(label, [&](GtkAppWindow& w) { w.eval(script); });
}

Result<void> GtkWindows::navigate(std::string_view label, std::string_view url) {
  assert_ui_thread();
  return with_window(label, [&](GtkAppWindow& w) { w.navigate(std::string(url)); });
}

Result<void> GtkWindows::reload(std::string_view label) {
  assert_ui_thread();
  return with_window(label, [](GtkAppWindow& w) { w.reload(); });
}

Result<void> GtkWindows::end_web_process(std::string_view label) {
  assert_ui_thread();
  return with_window(label, [](GtkAppWindow& w) { w.end_web_process(); });
}

std::optional<std::string> GtkWindows::current_url(std::string_view label) {
  assert_ui_thread();
  return m_loop.call([&]() -> std::optional<std::string> {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return std::nullopt;
    return it->second->committed_url();
  });
}

Result<void> GtkWindows::clear_browsing_data(std::string_view label) {
  assert_ui_thread();
  return m_loop.call([&]() -> Result<void> {
    if (m_windows.find(label) == m_windows.end()) return Error(NOT_FOUND);
    // Every app window shares one web context, so its data is the window's data.
    webkit_website_data_manager_clear(m_context.data_manager(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
                                      nullptr, nullptr);
    // The clear covers every data type from time 0 and passes no callback, so success is returned
    // before it finishes and a failure is never reported.
    return {};
  });
}

Result<void> GtkWindows::set_zoom(std::string_view label, double factor) {
  assert_ui_thread();
  return with_window(label, [factor](GtkAppWindow& w) { w.set_zoom(factor); });
}

// The handler is swapped through m_loop.call, in the same way the window lookups reach m_windows.
void GtkWindows::on_window_event(
    std::function<void(const std::string& label, WindowEvent& event)> handler) {
  m_loop.call([&] { m_handler = std::move(handler); });
}

void GtkWindows::on_title_icon_click(
    std::function<void(const std::string& label, int x, int y)> handler) {
  m_loop.call([&] { m_title_icon = std::move(handler); });
}

// A direct lookup without m_loop.call, for code already running inside a loop call, such as the
// attention service's lambdas.
GtkAppWindow* GtkWindows::find(std::string_view label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

// A linear search by web view pointer, for signals that know only the view; it gives nullptr when
// the view belongs to no window here.
GtkAppWindow* GtkWindows::find(WebKitWebView* view) {
  for (auto& [label, window] : m_windows) {
    if (window->web_view() == view) return window.get();
  }
  return nullptr;
}

GtkWindow* GtkWindows::native_window(std::string_view label) {
  GtkAppWindow* w = find(label);
  return w ? w->window() : nullptr;
}

WebKitWebView* GtkWindows::web_view(std::string_view label) {
  GtkAppWindow* w = find(label);
  return w ? w->web_view() : nullptr;
}

void GtkWindows::report_title_icon_click(const std::string& label, int x, int y) {
  if (m_title_icon) m_title_icon(label, x, y);
}

// The event is passed by non-const reference, so the handler may write to it.
void GtkWindows::report(const std::string& label, WindowEvent& event) {
  if (m_handler) m_handler(label, event);
}

// Does nothing for a label already gone, for example one removed by close, so no Destroyed event
// is reported for that label.
void GtkWindows::remove_closed(const std::string& label) {
  auto it = m_windows.find(label);
  if (it == m_windows.end()) return;
  auto window = std::move(it->second);
  m_windows.erase(it);
  dispose_later(std::move(window));
  // Reported after the window has left the map, so the handler already sees the label as gone.
  WindowEvent event{WindowEventKind::Destroyed, nullptr};
  report(label, event);
}

void GtkWindows::dispose_later(std::unique_ptr<GtkAppWindow> window) {
  // The window may be inside one of its own signal handlers (a close from its page's command,
  // its delete-event): it is destroyed after they return.
  window->hide();
  // Moved into a shared_ptr so the lambda can copy it. The posted empty task holds the last
  // reference, so the window is destroyed when the loop runs that task and drops it.
  std::shared_ptr<GtkAppWindow> held(std::move(window));
  m_loop.post([held] {});
}

}  // namespace mirval::platform::gtk
