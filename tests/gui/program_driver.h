#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirval::platform {
struct Platform;
}

typedef struct _WebKitWebView WebKitWebView;

namespace mirval::testing {

// A rectangle on the screen, in pixels.
struct ScreenBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where a question box's text lies on the screen.
struct QuestionLayout {
  ScreenBox screen;
  // For each piece asked for, one box per line it takes, top to bottom.
  std::vector<std::vector<ScreenBox>> pieces;
};

// Drives the program from a thread of its own while the program runs on the main thread, and
// sees its windows through GTK and WebKit as a person would.
class ProgramDriver {
 public:
  virtual ~ProgramDriver() = default;

  // The web-app origin the program was given.
  virtual const std::string& web_origin() const = 0;
  // The folder whose XDG variables the program runs with; a second launch inherits them.
  virtual const std::string& home() const = 0;

  // Waits until window `label` finished loading a document whose URL starts with `prefix`.
  virtual bool wait_for_page(std::string_view label, std::string_view prefix) = 0;
  // Waits until a navigation to exactly `url` was asked for in window `label` (by the program or
  // by the page).
  virtual bool wait_for_load_start(std::string_view label, std::string_view url) = 0;
  // Waits until window `label` has no main-frame load going on after one that started with
  // `url` (it committed, failed or was stopped).
  virtual bool wait_for_load_end(std::string_view label, std::string_view url) = 0;
  // Waits until window `label` is shown (or hidden, for `shown` false) on the screen.
  virtual bool wait_for_shown(std::string_view label, bool shown) = 0;
  // Asks window `label` to close, as its title bar's close button does.
  virtual void close_window(std::string_view label) = 0;
  // Runs the body of an async JavaScript function in the window's top frame (the page's own
  // world) and returns its settled value as JSON text, or "error: " and the message.
  virtual std::string call_js(std::string_view label, std::string_view body) = 0;
  // Clicks with mouse `button` at (x, y) of the window's web view, as a person would (xdotool on
  // the X server), and waits until the server has taken the click.
  virtual void click(std::string_view label, int x, int y, int button) = 0;
  // Clicks the title-bar icon of the window.
  virtual void click_title_icon(std::string_view label) = 0;
  // The labels of the items of the pop-up menu shown now, in order ("-" for a separator, a
  // disabled item in brackets); empty while none shows. Waits up to `wait` for one to show.
  virtual std::vector<std::string> shown_menu(std::chrono::milliseconds wait) = 0;
  // Waits up to `wait` for a yes/no question box to show, clicks its Yes (or No) button as a
  // person would, and returns the question's text; "" when none showed.
  virtual std::string answer_question(bool yes, std::chrono::milliseconds wait) = 0;
  // The folder picker on the screen: its title and the folder it shows, and whether its Open
  // button takes a click there. Waits up to `wait` for one, then cancels it as Escape does; none
  // when none showed.
  struct FolderPicker {
    std::string title;
    std::string folder;
    bool can_open = false;
  };
  virtual std::optional<FolderPicker> cancel_folder_picker(std::chrono::milliseconds wait) = 0;
  // Starts the program binary again with `args` (after the program path) and returns its exit
  // status once it ended.
  virtual int launch_again(const std::vector<std::string>& args) = 0;
  // launch_again with `env` ("NAME=value" entries) added to the environment it inherits, as a
  // launcher adds its own (an activation token).
  virtual int launch_again_with_env(const std::vector<std::string>& args,
                                    const std::vector<std::string>& env) = 0;
  // The texts of the yes/no question boxes on the screen now, without answering any.
  virtual std::vector<std::string> shown_questions() = 0;
  // Writes what window `label` shows now (its inside, as the X server has it) to a PNG file.
  virtual bool save_picture(std::string_view label, const std::string& png_path) = 0;
  // Where the open question box shows each of `pieces` (found one after another in its text);
  // no pieces when no question shows or a piece is not in its text.
  virtual QuestionLayout question_layout(const std::vector<std::string>& pieces) = 0;
  // The mark of check item `label` in the tray's own GTK menu (the one the XEmbed icon opens);
  // none when it has no such item.
  virtual std::optional<bool> tray_menu_mark(std::string_view label) = 0;
  // Activates that item, as a click on it in the open menu does; false when there is none.
  virtual bool click_tray_menu_item(std::string_view label) = 0;
  // Waits until window `label` is in `state`: hidden by the program, minimised (iconified, as
  // the window manager reports it), or shown on the screen.
  enum class WindowState { Hidden, Minimized, Shown };
  virtual bool wait_for_window_state(std::string_view label, WindowState state) = 0;
  // Gives window `label` the keyboard focus and types `keys` there as a person would (xdotool's
  // key names: "ctrl+r", "F10").
  virtual void press_keys(std::string_view label, std::string_view keys) = 0;
  // Runs `change` on the program's thread with the web view of window `label` (none when there
  // is no such window) and returns once it has.
  virtual void with_web_view(std::string_view label,
                             const std::function<void(WebKitWebView*)>& change) = 0;
};

// How the page bridge's messages travel between the web process and the program.
enum class BridgeTransport {
  // The backend's web process extension, as the program has it when run from the build.
  Extension,
  // The engine's script messages alone, as for a program whose extension is missing.
  ScriptMessages,
};

// The service the program is pointed at, beyond its arguments.
struct ProgramService {
  // The web-app origin; empty gives https on a loopback port where nothing listens.
  std::string web_origin;
  // The PEM file given as MIRVAL_EXTRA_CA; empty gives none.
  std::string extra_ca_file;
  // Runs in the fresh home (the folder the XDG variables point into) before the program starts,
  // for files the program reads at its start (authorized folders, settings).
  std::function<void(const std::string& home)> before_start;
  // Changes the real backend before the program starts (a stand-in for a part of the desktop
  // the test watches, such as the default browser).
  std::function<void(platform::Platform&)> adjust_platform;
  BridgeTransport bridge = BridgeTransport::Extension;
  // For a case that ends the program itself (a signal, the tray's quit): called on the program's
  // thread with its exit status once it ended, after which the process ends with the test's
  // result. Without it, the program's end fails the test.
  std::function<void(int code)> on_end;
};

// Runs the program on the GTK backend in fresh temporary XDG folders with `args`, hands the
// driver to `scenario` on a thread of its own, and ends the process with the current test's
// result once the scenario returns. The program's background loops are never stopped (the
// program itself ends the same way), so the process cannot wind down normally.
[[noreturn]] void run_program(const std::vector<std::string>& args, const ProgramService& service,
                              const std::function<void(ProgramDriver&)>& scenario);
[[noreturn]] void run_program(const std::vector<std::string>& args,
                              const std::function<void(ProgramDriver&)>& scenario);

}  // namespace mirval::testing

// Ending the program from outside, as the desktop does at the end of a session.
namespace mirval::testing {

// Sends `signal` to the program (this process) and ends the test once the program has ended:
// it fails when the program still runs after `limit` or ends with a status other than 0. A
// scenario calls it last, from its own thread; a check that failed before ends the test at once.
[[noreturn]] void end_program_by_signal(int signal, std::chrono::milliseconds limit);

}  // namespace mirval::testing

// How fast the page's bridge answers while something else is slow.
namespace mirval::testing {

// A page script that makes five of the page's bridge calls and returns the fastest, in ms, as
// the page timed it: one slow turn of a busy machine, or of the test's own eval, does not count.
extern const char* const FASTEST_BRIDGE_CALL_JS;

// FASTEST_BRIDGE_CALL_JS run in window `label`; a negative figure when the page gave no number.
double fastest_bridge_call_ms(ProgramDriver& d, std::string_view label);

}  // namespace mirval::testing

// Pages of the web app.
namespace mirval::testing {

// Sends window `label` from the page it shows to `url` as a link of the page would, and waits
// until that page loaded.
bool go_to_page(ProgramDriver& d, std::string_view label, const std::string& url);

}  // namespace mirval::testing
