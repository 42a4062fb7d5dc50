/*
 * Runs the program on the main thread while a test scenario drives it from a detached thread
 * through a `ProgramDriver`. `run_program` first gives the process a temporary home and its
 * environment, then builds the GTK platform, starts the scenario and calls `mirval::run`. The
 * process always ends through `end_process`: either from the scenario thread once the scenario
 * returns, or from the main thread once the run returns. Driver methods do their GTK work as tasks
 * posted to the platform's event loop (`on_ui`), poll with deadlines, and click or type through
 * `xdotool`. Load waits read a per-window `LoadLog` that WebKit signal handlers fill.
 */
#include "gui/program_driver.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/json.h"
#include "platform/platform.h"
#include "shell/run.h"

extern char** environ;

namespace mirval::testing {
namespace {

// Upper bound for the load-log waits, the shown and window-state polls, and the wait for a
// `call_js` answer.
constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

// `_Exit` skips `atexit` handlers and static destructors, so nothing is torn down under the other
// thread. It also does not flush stdio, hence the explicit flush first.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// Used as the process exit code: 1 if the running test has failed, 0 otherwise, including when no
// test is running.
int current_test_failed() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info && info->result()->Failed() ? 1 : 0;
}

// A TCP port on loopback where nothing listens.
int unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 in the zeroed address asks the kernel to pick a free port at bind. `getsockname` reads
  // the chosen port back, and closing the socket leaves nothing listening there.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Points `HOME` and the four XDG variables at fresh folders in a new temporary directory, so
// config, data, cache and runtime files start empty for each run. If the directory cannot be made,
// the process ends with code 3.
std::string make_home() {
  char pattern[] = "/tmp/mirval-gui-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (!dir) end_process(3);
  const std::string home = dir;
  for (const char* sub : {"/config", "/data", "/cache", "/run"})
    ::mkdir((home + sub).c_str(), 0700);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  // A Wayland session names its socket inside the runtime folder, as the web processes' sandbox
  // expects it (it lets them reach only that name there): the compositor's socket gets a name in
  // the new folder too.
  if (const char* display = std::getenv("WAYLAND_DISPLAY"); display && display[0] == '/') {
    // A hard link is tried first and a symbolic link second; if both fail, the process ends with
    // code 3. Clients resolve the relative name `wayland-0` inside `XDG_RUNTIME_DIR`.
    const std::string name = home + "/run/wayland-0";
    if (::link(display, name.c_str()) != 0 && ::symlink(display, name.c_str()) != 0)
      end_process(3);
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  }
  return home;
}

// Depth-first search for the first WebKit web view below `widget`; returns null when there is
// none. Only the list is freed, because the children belong to their container.
GtkWidget* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_web_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// The web view of the app window named `label` (the backend names each window by its label).
WebKitWebView* web_view_of(std::string_view label) {
  // The first toplevel whose widget name equals the label wins. Every caller here runs this inside
  // a task posted to the event loop.
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* w = windows; w && !view; w = w->next) {
    if (label == gtk_widget_get_name(GTK_WIDGET(w->data)))
      view = reinterpret_cast<WebKitWebView*>(find_web_view(GTK_WIDGET(w->data)));
  }
  g_list_free(windows);
  return view;
}

// `started` and `finished` are searched by the load waits. `mutex` guards all three vectors, and
// `changed` is notified after each append made by the signal handlers.
struct LoadLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  std::vector<std::string> finished;
  // Every start and finish in order: "+url" and "-url".
  std::vector<std::string> events;
};

// Each method that touches widgets does so through `m_platform`'s event loop, which the main
// thread runs inside `mirval::run`.
class Driver final : public ProgramDriver {
 public:
  Driver(platform::Platform& platform, std::string home, std::string origin)
      : m_platform(platform), m_home(std::move(home)), m_origin(std::move(origin)) {}

  const std::string& web_origin() const override { return m_origin; }
  const std::string& home() const override { return m_home; }

  // Passes as soon as any finished URL starts with `prefix`, including loads recorded before this
  // call. The page already loaded when the window was first watched counts too.
  bool wait_for_page(std::string_view label, std::string_view prefix) override {
    LoadLog& log = watch(label);
    std::unique_lock lock(log.mutex);
    return log.changed.wait_for(lock, WAIT_LIMIT, [&] {
      for (const auto& url : log.finished)
        if (url.starts_with(prefix)) return true;
      return false;
    });
  }

  // Needs an exact match. Navigation requests and load starts both count, so a start seen before
  // the address commits is found.
  bool wait_for_load_start(std::string_view label, std::string_view url) override {
    LoadLog& log = watch(label);
    std::unique_lock lock(log.mutex);
    return log.changed.wait_for(lock, WAIT_LIMIT, [&] {
      for (const auto& u : log.started)
        if (u == url) return true;
      return false;
    });
  }

  // Replays `events` in order and needs a finish after the latest start of `url`. `"+a","-a"`
  // passes. `"+a","+b"` fails until some later `-`. `"+a","-a","+a"` fails again, because the
  // repeated start resets `ended`. Any finish after the start counts, not only one for `url`.
  bool wait_for_load_end(std::string_view label, std::string_view url) override {
    LoadLog& log = watch(label);
    std::unique_lock lock(log.mutex);
    return log.changed.wait_for(lock, WAIT_LIMIT, [&] {
      bool seen = false, ended = false;
      for (const auto& e : log.events) {
        if (e == "+" + std::string(url))
          seen = true, ended = false;
        else if (seen && e[0] == '-')
          ended = true;
        else if (seen && e[0] == '+')
          ended = false;
      }
      return seen && ended;
    });
  }

  // Polls every 20 ms on the UI thread. When `shown` is false, a label with no window counts as
  // not shown and passes at once.
  bool wait_for_shown(std::string_view label, bool shown) override {
    const std::string name(label);
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    for (;;) {
      const bool now = on_ui([&] {
        WebKitWebView* view = web_view_of(name);
        return view && gtk_widget_get_mapped(gtk_widget_get_toplevel(GTK_WIDGET(view)));
      });
      if (now == shown) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Closes the window as a user request would. A missing window is ignored. The lambda returns 0
  // because `on_ui` passes its result to `promise::set_value`, which cannot take a void
  // expression.
  void close_window(std::string_view label) override {
    const std::string name(label);
    on_ui([&] {
      if (WebKitWebView* view = web_view_of(name))
        gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
      return 0;
    });
  }

  // Runs `body` as the body of an async JavaScript function in the window. The answer is the JSON
  // text of the returned value, or a string starting with `error:`. The task is posted directly
  // instead of through `on_ui` because the answer arrives later in a callback, and this caller
  // gives up after `WAIT_LIMIT`.
  std::string call_js(std::string_view label, std::string_view body) override {
    auto done = std::make_shared<std::promise<std::string>>();
    auto result = done->get_future();
    const std::string code(body);
    const std::string name(label);
    m_platform.event_loop->post([done, code, name] {
      WebKitWebView* view = web_view_of(name);
      if (!view) {
        done->set_value("error: no window " + name);
        return;
      }
      // A heap copy of the shared pointer serves as the C callback's user data. The callback takes
      // it over with `unique_ptr`, so the promise outlives this call even after it has returned
      // `error: no answer`.
      auto* slot = new std::shared_ptr<std::promise<std::string>>(done);
      webkit_web_view_call_async_javascript_function(
          view, code.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<std::promise<std::string>>> p(
                static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), res, &error);
            if (!value) {
              (*p)->set_value(std::string("error: ") + (error ? error->message : "?"));
              if (error) g_error_free(error);
              return;
            }
            // Indentation 0 gives compact JSON. A value with no JSON form, such as `undefined`,
            // yields null, hence the fallback. For example, `return true;` answers `"true"`.
            char* json = jsc_value_to_json(value, 0);
            (*p)->set_value(json ? json : "undefined");
            g_free(json);
            g_object_unref(value);
          },
          slot);
    });
    if (result.wait_for(WAIT_LIMIT) != std::future_status::ready) return "error: no answer";
    return result.get();
  }

  // The screen point is computed on the UI thread, but `xdotool` runs on the calling thread, so
  // the loop is not held while the click is made.
  void click(std::string_view label, int x, int y, int button) override {
    const std::string name(label);
    auto at = on_ui([&]() -> std::pair<int, int> {
      WebKitWebView* view = web_view_of(name);
      if (!view) return {-1, -1};
      return screen_point(GTK_WIDGET(view), x, y);
    });
    xdotool_click(at.first, at.second, button);
  }

  // Clicks the centre of the first button among the title bar's direct children. The test fails
  // here if the window or the button is missing.
  void click_title_icon(std::string_view label) override {
    const std::string name(label);
    auto at = on_ui([&]() -> std::pair<int, int> {
      WebKitWebView* view = web_view_of(name);
      if (!view) return {-1, -1};
      GtkWidget* bar =
          gtk_window_get_titlebar(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
      GList* children = bar ? gtk_container_get_children(GTK_CONTAINER(bar)) : nullptr;
      GtkWidget* button = nullptr;
      for (GList* c = children; c && !button; c = c->next)
        if (GTK_IS_BUTTON(c->data)) button = GTK_WIDGET(c->data);
      g_list_free(children);
      if (!button) return {-1, -1};
      GtkAllocation a{};
      gtk_widget_get_allocation(button, &a);
      return screen_point(button, a.width / 2, a.height / 2);
    });
    ASSERT_GE(at.first, 0) << "no title-bar icon";
    xdotool_click(at.first, at.second, 1);
  }

  // Popup menus live in toplevels of their own, so mapped toplevels whose child is a `GtkMenu` are
  // listed. Separators become `-` and insensitive items are bracketed. Example: an enabled `Quit`
  // and a disabled `Open` give `{"Quit", "[Open]"}`. An empty result is returned once the deadline
  // has passed.
  std::vector<std::string> shown_menu(std::chrono::milliseconds wait) override {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto items = on_ui([] {
        std::vector<std::string> out;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          GtkWidget* top = GTK_WIDGET(w->data);
          if (!gtk_widget_get_mapped(top)) continue;
          GtkWidget* menu = gtk_bin_get_child(GTK_BIN(top));
          if (!menu || !GTK_IS_MENU(menu)) continue;
          GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
          for (GList* e = entries; e; e = e->next) {
            GtkWidget* item = GTK_WIDGET(e->data);
            if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
              out.emplace_back("-");
              continue;
            }
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            std::string label = text ? text : "";
            out.push_back(gtk_widget_get_sensitive(item) ? label : "[" + label + "]");
          }
          g_list_free(entries);
        }
        g_list_free(windows);
        return out;
      });
      if (!items.empty() || std::chrono::steady_clock::now() > deadline) return items;
      // The menu maps on the server's time; look again once the UI queue has gone round.
      on_ui([] { return 0; });
    }
  }

  // Looks every 50 ms for a mapped message dialog whose yes or no button is mapped; if several
  // match, the last one in the toplevel list is used. Example: first look (100,200) against seen
  // (-1,-1) gives no click; the next look at (100,200) matches and clicks. Returns the dialog's
  // text, or an empty string at the deadline.
  std::string answer_question(bool yes, std::chrono::milliseconds wait) override {
    struct Shown {
      std::string text;
      std::pair<int, int> at{-1, -1};
    };
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::pair<int, int> seen{-1, -1};
    for (;;) {
      auto shown = on_ui([yes] {
        Shown out;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          GtkWidget* top = GTK_WIDGET(w->data);
          if (!GTK_IS_MESSAGE_DIALOG(top) || !gtk_widget_get_mapped(top)) continue;
          GtkWidget* button = gtk_dialog_get_widget_for_response(
              GTK_DIALOG(top), yes ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
          if (!button || !gtk_widget_get_mapped(button)) continue;
          gchar* text = nullptr;
          g_object_get(top, "text", &text, nullptr);
          out.text = text ? text : "";
          g_free(text);
          GtkAllocation a{};
          gtk_widget_get_allocation(button, &a);
          out.at = screen_point(button, a.width / 2, a.height / 2);
        }
        g_list_free(windows);
        return out;
      });
      // Clicked once the box stood still for a moment: the server places it after it maps.
      if (shown.at.first >= 0 && shown.at == seen) {
        xdotool_click(shown.at.first, shown.at.second, 1);
        return shown.text;
      }
      seen = shown.at;
      if (std::chrono::steady_clock::now() > deadline) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Reports the first mapped file chooser's title, current folder and whether its accept button is
  // sensitive, then cancels it. Returns nothing if no chooser appears by the deadline.
  std::optional<FolderPicker> cancel_folder_picker(std::chrono::milliseconds wait) override {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // Computed before the look, so one final look runs after the deadline, and that look accepts
      // an empty folder.
      const bool last_look = std::chrono::steady_clock::now() > deadline;
      auto shown = on_ui([last_look]() -> std::optional<FolderPicker> {
        std::optional<FolderPicker> out;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          GtkWidget* top = GTK_WIDGET(w->data);
          if (!GTK_IS_FILE_CHOOSER_DIALOG(top) || !gtk_widget_get_mapped(top)) continue;
          FolderPicker picker;
          const char* title = gtk_window_get_title(GTK_WINDOW(top));
          picker.title = title ? title : "";
          gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(top));
          picker.folder = folder ? folder : "";
          g_free(folder);
          GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(top), GTK_RESPONSE_ACCEPT);
          picker.can_open = open && gtk_widget_is_sensitive(open);
          // The chooser reads its folder after it maps.
          if (picker.folder.empty() && !last_look) continue;
          gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_CANCEL);
          out = picker;
        }
        g_list_free(windows);
        return out;
      });
      if (shown || last_look) return shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  int launch_again(const std::vector<std::string>& args) override {
    return launch_again_with_env(args, {});
  }

  // Spawns the binary as a second launch and waits for it to exit. Returns the exit status, 128
  // plus the signal number if it was killed, or -1 when spawning or waiting fails. Given entries
  // replace inherited ones of the same name: with `{"LANG=C"}`, an inherited `LANG=...` is
  // dropped, but `LANGUAGE=en` is kept because it does not start with `LANG=`.
  int launch_again_with_env(const std::vector<std::string>& args,
                            const std::vector<std::string>& env) override {
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      // The name keeps its `=`. For an entry without `=`, `npos + 1` wraps to 0, so the name is
      // empty; such an entry is dropped whenever `env` is non-empty.
      const auto name = entry.substr(0, entry.find('=') + 1);
      if (std::none_of(env.begin(), env.end(), [&](const auto& x) { return x.starts_with(name); }))
        envp.push_back(*e);
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv{MIRVAL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, MIRVAL_BINARY, nullptr, nullptr, raw.data(), envp.data()) != 0)
      return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Texts of all mapped message dialogs at this moment, in toplevel-list order, with no waiting.
  std::vector<std::string> shown_questions() override {
    return on_ui([] {
      std::vector<std::string> texts;
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next) {
        GtkWidget* top = GTK_WIDGET(w->data);
        if (!GTK_IS_MESSAGE_DIALOG(top) || !gtk_widget_get_mapped(top)) continue;
        gchar* text = nullptr;
        g_object_get(top, "text", &text, nullptr);
        texts.emplace_back(text ? text : "");
        g_free(text);
      }
      g_list_free(windows);
      return texts;
    });
  }

  // Captures the whole toplevel window. Returns false if there is no view, the window is not
  // realized, or the capture or save fails.
  bool save_picture(std::string_view label, const std::string& png_path) override {
    const std::string name(label);
    return on_ui([&] {
      WebKitWebView* view = web_view_of(name);
      if (!view) return false;
      GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
      if (!window) return false;
      GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                      gdk_window_get_height(window));
      if (!picture) return false;
      const bool saved = gdk_pixbuf_save(picture, png_path.c_str(), "png", nullptr, nullptr);
      g_object_unref(picture);
      return saved;
    });
  }

  // Uses the first mapped message dialog whose label holds every piece in order, each piece
  // searched from the end of the one before. A piece can span several lines, so each piece gets
  // one screen box per line. If a piece is missing, that dialog's result is cleared and the next
  // dialog is tried. An empty `pieces` list skips every dialog and returns an empty layout.
  QuestionLayout question_layout(const std::vector<std::string>& pieces) override {
    return on_ui([&] {
      QuestionLayout out;
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w && out.pieces.empty(); w = w->next) {
        GtkWidget* top = GTK_WIDGET(w->data);
        if (!GTK_IS_MESSAGE_DIALOG(top) || !gtk_widget_get_mapped(top)) continue;
        GtkWidget* label = question_label(top);
        if (!label) continue;
        const std::string text = gtk_label_get_text(GTK_LABEL(label));
        PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
        gint lx = 0, ly = 0, ox = 0, oy = 0;
        gtk_label_get_layout_offsets(GTK_LABEL(label), &lx, &ly);
        gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
        std::size_t from = 0;
        for (const std::string& piece : pieces) {
          const std::size_t at = text.find(piece, from);
          if (at == std::string::npos) {
            out.pieces.clear();
            break;
          }
          from = at + piece.size();
          // The piece's characters as the layout placed them, joined line by line.
          std::map<int, PangoRectangle> lines;
          // Steps through one UTF-8 character at a time, using byte indices, which is what
          // `pango_layout_index_to_pos` takes.
          for (std::size_t i = at; i < from;
               i = g_utf8_next_char(text.c_str() + i) - text.c_str()) {
            PangoRectangle r{};
            pango_layout_index_to_pos(layout, static_cast<int>(i), &r);
            // Right-to-left characters report a negative width; this makes `x` the left edge.
            if (r.width < 0) r.x += r.width, r.width = -r.width;
            // Characters are grouped by their y position in Pango units. The first character on a
            // line starts its box, and later ones widen it to cover the union of their x ranges.
            auto [line, fresh] = lines.try_emplace(r.y, r);
            if (fresh) continue;
            PangoRectangle& u = line->second;
            const int right = std::max(u.x + u.width, r.x + r.width);
            u.x = std::min(u.x, r.x);
            u.width = right - u.x;
          }
          std::vector<ScreenBox> boxes;
          // `PANGO_PIXELS` converts Pango units (1024 per pixel) with rounding; for example, 20480
          // becomes 20. The label's layout offsets and the window's screen origin are then added.
          for (const auto& [y, r] : lines)
            boxes.push_back(ScreenBox{ox + lx + PANGO_PIXELS(r.x), oy + ly + PANGO_PIXELS(r.y),
                                      PANGO_PIXELS(r.width), PANGO_PIXELS(r.height)});
          out.pieces.push_back(std::move(boxes));
        }
        if (out.pieces.empty()) continue;
        // The geometry of the monitor that shows the dialog.
        GdkRectangle screen{};
        gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gtk_widget_get_display(top),
                                                                   gtk_widget_get_window(top)),
                                 &screen);
        out.screen = ScreenBox{screen.x, screen.y, screen.width, screen.height};
      }
      g_list_free(windows);
      return out;
    });
  }

  // Reports the state of a check item found by label in any menu toplevel, shown or not, or
  // nothing if there is no such item.
  std::optional<bool> tray_menu_mark(std::string_view label) override {
    const std::string name(label);
    return on_ui([&]() -> std::optional<bool> {
      GtkCheckMenuItem* item = tray_check_item(name);
      if (!item) return std::nullopt;
      return gtk_check_menu_item_get_active(item) != FALSE;
    });
  }

  // Activates the item directly, without the pointer, and reports whether it was found.
  bool click_tray_menu_item(std::string_view label) override {
    const std::string name(label);
    return on_ui([&] {
      GtkCheckMenuItem* item = tray_check_item(name);
      if (item) gtk_menu_item_activate(GTK_MENU_ITEM(item));
      return item != nullptr;
    });
  }

  // Polls every 20 ms. Not visible means `Hidden`. Iconified means `Minimized` even while mapped.
  // Mapped means `Shown`. Visible but unmapped, or no window at all, matches no state, so such a
  // wait ends false after `WAIT_LIMIT`.
  bool wait_for_window_state(std::string_view label, WindowState state) override {
    const std::string name(label);
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    for (;;) {
      const auto now = on_ui([&]() -> std::optional<WindowState> {
        WebKitWebView* view = web_view_of(name);
        if (!view) return std::nullopt;
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
        if (!gtk_widget_get_visible(top)) return WindowState::Hidden;
        GdkWindow* gdk = gtk_widget_get_window(top);
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED))
          return WindowState::Minimized;
        if (gtk_widget_get_mapped(top)) return WindowState::Shown;
        return std::nullopt;
      });
      if (now == state) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Works only on X11, where the toplevel has an X window id. The window is focused synchronously,
  // modifiers are cleared, and `keys` is sent to the shell as `xdotool` key arguments, unquoted.
  void press_keys(std::string_view label, std::string_view keys) override {
    const std::string name(label);
    const unsigned long xid = on_ui([&]() -> unsigned long {
      WebKitWebView* view = web_view_of(name);
      GdkWindow* window = view ? gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)))
                               : nullptr;
      return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
    });
    ASSERT_NE(xid, 0u) << "no X window for " << name;
    const std::string command = "xdotool windowfocus --sync " + std::to_string(xid) +
                                " key --clearmodifiers " + std::string(keys);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Runs `change` on the UI thread with the view, or with null when there is no such window.
  void with_web_view(std::string_view label,
                     const std::function<void(WebKitWebView*)>& change) override {
    const std::string name(label);
    on_ui([&] {
      change(web_view_of(name));
      return 0;
    });
  }

 private:
  // The label of a message box that holds its text.
  static GtkWidget* question_label(GtkWidget* dialog) {
    // Finds the child of the message area whose text equals the dialog's `text` property, which
    // leaves out a secondary-text label. Returns null when the property is unset.
    gchar* wanted = nullptr;
    g_object_get(dialog, "text", &wanted, nullptr);
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
    for (GList* c = children; c && !found; c = c->next) {
      if (GTK_IS_LABEL(c->data) && wanted &&
          std::string_view(gtk_label_get_text(GTK_LABEL(c->data))) == wanted)
        found = GTK_WIDGET(c->data);
    }
    g_list_free(children);
    g_free(wanted);
    return found;
  }

  // A check item of this label in a GTK menu that the program built, shown or not; only the
  // tray's menu has check items of its own.
  static GtkCheckMenuItem* check_item_in(GtkWidget* menu, const std::string& label) {
    // Depth-first search: an item that is not a matching check item still has its submenu
    // searched.
    GtkCheckMenuItem* found = nullptr;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* e = entries; e && !found; e = e->next) {
      GtkWidget* item = GTK_WIDGET(e->data);
      if (!GTK_IS_MENU_ITEM(item)) continue;
      const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      if (GTK_IS_CHECK_MENU_ITEM(item) && text && label == text)
        found = GTK_CHECK_MENU_ITEM(item);
      else if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
        found = check_item_in(sub, label);
    }
    g_list_free(entries);
    return found;
  }
  // Looks in every toplevel that is a bin holding a `GtkMenu`, mapped or not, and stops at the
  // first match.
  static GtkCheckMenuItem* tray_check_item(const std::string& label) {
    GtkCheckMenuItem* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
      GtkWidget* menu = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
      if (menu && GTK_IS_MENU(menu)) found = check_item_in(menu, label);
    }
    g_list_free(windows);
    return found;
  }

  // Posts `f` and blocks the caller until the UI thread has run it, then returns its result.
  // Capturing by reference works only because of this wait. Unlike `call_js`, there is no time
  // limit, so a stuck UI thread blocks the caller too.
  template <typename F>
  auto on_ui(F f) -> decltype(f()) {
    std::promise<decltype(f())> done;
    m_platform.event_loop->post([&] { done.set_value(f()); });
    return done.get_future().get();
  }

  // Screen coordinates of (x, y) of `widget`.
  static std::pair<int, int> screen_point(GtkWidget* widget, int x, int y) {
    // Example: a widget at (10,30) in its toplevel, a toplevel origin of (100,50) and a point
    // (5,5) give (115,85).
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    gint tx = 0, ty = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(widget, top, x, y, &tx, &ty);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return {ox + tx, oy + ty};
  }

  // `--sync` makes `xdotool` wait until the pointer has arrived before clicking. A nonzero exit
  // fails the test without stopping it.
  static void xdotool_click(int x, int y, int button) {
    const std::string command = "xdotool mousemove --sync " + std::to_string(x) + " " +
                                std::to_string(y) + " click " + std::to_string(button);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The load log of a window, watched from the first call on (the page that was already
  // loaded then counts as finished).
  LoadLog& watch(std::string_view label) {
    std::string name(label);
    {
      std::lock_guard lock(m_mutex);
      auto it = m_logs.find(name);
      if (it != m_logs.end()) return *it->second;
    }
    auto log = std::make_shared<LoadLog>();
    std::promise<void> hooked;
    m_platform.event_loop->post([&hooked, log, name] {
      if (WebKitWebView* view = web_view_of(name)) {
        // A page already done loading counts as finished right away, so a wait after an earlier
        // load still passes.
        if (!webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view)) {
          std::lock_guard lock(log->mutex);
          log->finished.emplace_back(webkit_web_view_get_uri(view));
        }
        // The log lives as long as the process: the handlers need no destroy-notify. A load the
        // page starts does not show its address before it commits, so its navigation request
        // counts as its start.
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                           auto* l = static_cast<LoadLog*>(data);
                           const char* uri = webkit_web_view_get_uri(v);
                           const std::string u = uri ? uri : "";
                           std::lock_guard lock(l->mutex);
                           if (event == WEBKIT_LOAD_STARTED) {
                             l->started.push_back(u);
                             l->events.push_back("+" + u);
                           }
                           if (event == WEBKIT_LOAD_FINISHED) {
                             l->finished.push_back(u);
                             l->events.push_back("-" + u);
                           }
                           l->changed.notify_all();
                         }),
                         log.get());
        // The handler only records the navigation. Returning `FALSE` leaves the decision to other
        // handlers and the default.
        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                           if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                           WebKitNavigationAction* action =
                               webkit_navigation_policy_decision_get_navigation_action(
                                   WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                           const char* uri = webkit_uri_request_get_uri(
                               webkit_navigation_action_get_request(action));
                           auto* l = static_cast<LoadLog*>(data);
                           std::lock_guard lock(l->mutex);
                           l->started.emplace_back(uri ? uri : "");
                           l->events.push_back("+" + std::string(uri ? uri : ""));
                           l->changed.notify_all();
                           return FALSE;
                         }),
                         log.get());
      }
      hooked.set_value();
    });
    hooked.get_future().wait();
    std::lock_guard lock(m_mutex);
    return *m_logs.emplace(name, log).first->second;
  }

  platform::Platform& m_platform;
  std::string m_home;
  std::string m_origin;
  // Guards `m_logs` only; each log has its own mutex. Logs are never removed, since the handlers
  // hold raw pointers to them.
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<LoadLog>> m_logs;
};

bool ended_by_signal(int code);

}  // namespace

// Uses a default service, so the origin is built from a loopback port where nothing listens.
void run_program(const std::vector<std::string>& args,
                 const std::function<void(ProgramDriver&)>& scenario) {
  run_program(args, ProgramService{}, scenario);
}

void run_program(const std::vector<std::string>& args, const ProgramService& service,
                 const std::function<void(ProgramDriver&)>& scenario) {
  const std::string home = make_home();
  const std::string origin = service.web_origin.empty()
                                 ? "https://app.mirval.localhost:" + std::to_string(unused_port())
                                 : service.web_origin;
  ::setenv("MIRVAL_WEB_ORIGIN", origin.c_str(), 1);
  ::setenv("MIRVAL_SERVICE_DOMAIN", "mirval.localhost", 1);
  if (service.extra_ca_file.empty())
    ::unsetenv("MIRVAL_EXTRA_CA");
  else
    ::setenv("MIRVAL_EXTRA_CA", service.extra_ca_file.c_str(), 1);

  if (service.before_start) service.before_start(home);

  // The web-extensions folder is passed only for the `Extension` bridge; otherwise the argument is
  // empty.
  auto made = platform::make_gtk_platform(
      "com.mirval.desktop", "MIRVAL", {}, {},
      service.bridge == BridgeTransport::Extension ? MIRVAL_WEB_EXTENSIONS_DIR : "");
  if (!made) {
    ADD_FAILURE() << made.error().message;
    end_process(1);
  }
  auto platform = made.release_value();
  if (service.adjust_platform) service.adjust_platform(*platform);

  Driver driver(*platform, home, origin);
  // When the scenario returns, including early through a failed `ASSERT` in its body, the process
  // exits with 0 or 1 from the test's result while the program may still be running.
  std::thread([&driver, &scenario] {
    scenario(driver);
    end_process(current_test_failed());
  }).detach();

  std::vector<std::string> argv{MIRVAL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // When `getcwd` fails, the program gets `/` as its working folder.
  char cwd[4096] = "/";
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '/';
  const int code = mirval::run(*platform, argv, cwd);
  // Once the run returns, an `on_end` hook decides the result. Without one, an end caused by
  // `end_program_by_signal` is checked. Any other end means the program stopped on its own, which
  // fails the test.
  if (service.on_end) {
    service.on_end(code);
    end_process(current_test_failed());
  }
  if (ended_by_signal(code)) end_process(current_test_failed());
  ADD_FAILURE() << "the program ended before the test did";
  end_process(1);
}

}  // namespace mirval::testing

// Ending the program from outside.
namespace mirval::testing {
namespace {

// Written by the scenario thread before the signal and read on the main thread after the run
// returns. The flag is stored last, so a reader that sees it set also sees the time and the limit.
std::atomic<bool> g_signal_sent{false};
std::atomic<std::int64_t> g_signal_sent_at{0};
std::atomic<std::int64_t> g_signal_limit_ms{0};

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The program's run ended on the main thread: after the signal, the test ends with the result
// of its checks and of the ending.
bool ended_by_signal(int code) {
  if (!g_signal_sent) return false;
  // Elapsed time from just before `kill` until the run returned on the main thread.
  const std::int64_t took = steady_ms() - g_signal_sent_at;
  EXPECT_LE(took, g_signal_limit_ms.load()) << "the program took " << took << " ms to end";
  EXPECT_EQ(code, 0) << "the program's exit status";
  return true;
}

}  // namespace

// Runs on the scenario thread and ends at once with 1 if the test has already failed. The main
// thread is expected to end the process through `ended_by_signal`. This thread waits the limit
// plus 500 ms (2.5 s for a 2 s limit), so an over-limit end is still reported there before the
// generic failure below.
void end_program_by_signal(int signal, std::chrono::milliseconds limit) {
  if (current_test_failed()) end_process(1);
  g_signal_limit_ms = limit.count();
  g_signal_sent_at = steady_ms();
  g_signal_sent = true;
  ::kill(::getpid(), signal);
  std::this_thread::sleep_for(limit + std::chrono::milliseconds(500));
  ADD_FAILURE() << "the program still runs " << limit.count() << " ms after signal " << signal;
  end_process(1);
}

}  // namespace mirval::testing

namespace mirval::testing {

// Body for `call_js`: five bridge calls in sequence, answering the fastest one in milliseconds as
// a JSON number.
const char* const FASTEST_BRIDGE_CALL_JS =
    "let best = Infinity;"
    " for (let i = 0; i < 5; ++i) {"
    "   const t = performance.now();"
    "   await window.__DESKTOP_IPC__.invoke('fs_list_folders', {});"
    "   best = Math.min(best, performance.now() - t);"
    " }"
    " return best;";

// Returns -1 unless the whole answer parses as a number. For example, `"12.5"` gives 12.5, while
// `"error: no answer"` leaves `end` at the start and gives -1.
double fastest_bridge_call_ms(ProgramDriver& d, std::string_view label) {
  const std::string answer = d.call_js(label, FASTEST_BRIDGE_CALL_JS);
  char* end = nullptr;
  const double ms = std::strtod(answer.c_str(), &end);
  return end != answer.c_str() && *end == '\0' ? ms : -1;
}

}  // namespace mirval::testing

namespace mirval::testing {

// The new address is quoted with `js_string`. Success then needs a finished load whose URL starts
// with `url`.
bool go_to_page(ProgramDriver& d, std::string_view label, const std::string& url) {
  // After the call has answered: a page that goes away would leave the call unanswered.
  d.call_js(label,
            "setTimeout(() => { location.href = " + js_string(url) + "; }, 0); return true;");
  return d.wait_for_page(label, url);
}

}  // namespace mirval::testing
