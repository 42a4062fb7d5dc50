#pragma once

#include <sys/types.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "demo/demo_service.h"

namespace mirval::scenarios {

// Generous: the machine may be busy with several builds at once.
inline constexpr auto DEADLINE = std::chrono::seconds(90);

// True once `condition` holds, false when `limit` passed first. Looks again every 100 ms.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = DEADLINE);

// A top-level X window titled "MIRVAL", as the X server sees it.
struct ShownWindow {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// The viewable windows of $DISPLAY titled `title`, with their places on the screen.
std::vector<ShownWindow> shown_windows(std::string_view title);

// The real program binary started as a person starts it, in fresh temporary XDG folders on the
// X server of $DISPLAY, against a demo service of its own; driven only from outside: files
// seeded before the start, the service, the command line of a second start, and clicks and keys
// on the X server (xdotool). The program is killed when the run ends.
class ProgramRun {
 public:
  ProgramRun();
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  demo::DemoService& demo() { return *m_demo; }
  // The folder that stands for the user's home.
  const std::string& home() const { return m_home; }
  // The program's local state folder ($XDG_DATA_HOME/com.mirval.desktop).
  std::string data_dir() const;

  // Before start: a folder `name` under the home holding `files` (name → content), stored as
  // authorized the way the program keeps its folder list. Returns its path.
  std::string seed_authorized_folder(const std::string& name,
                                     const std::map<std::string, std::string>& files);

  // Before start: sets `name` in the program's environment to `value`.
  void set_env(const std::string& name, const std::string& value);
  // Before start: runs the program through `prefix`, a command that runs the rest of its line
  // (such as nsenter into a network namespace of the test's).
  void run_through(std::vector<std::string> prefix) { m_prefix = std::move(prefix); }
  // Before start: runs the program at `path` instead of the one of the build folder.
  void use_binary(std::string path) { m_binary = std::move(path); }
  // Before start: runs the program as the ordinary user of tests/support/unprivileged.h, as a
  // person runs it (CI runs as root). The home, with copies of the service's CA and of the X
  // server's cookie, becomes that user's at each start.
  void run_unprivileged() { m_unprivileged = true; }
  // Starts the program with `args`; false when it could not be spawned.
  bool start(const std::vector<std::string>& args = {});
  // True while the started program runs.
  bool running();
  // The started program's peak resident size so far, in bytes; none when it does not run.
  std::optional<std::uint64_t> peak_memory() const;
  // Where the running program takes the command lines of later starts.
  std::string instance_socket() const { return m_home + "/run/com.mirval.desktop.sock"; }
  // Starts the binary again with `args` and waits (up to DEADLINE) for it to end: its exit
  // status, or -1.
  int launch_again(const std::vector<std::string>& args);
  // What the starts after the first wrote to standard error and output.
  std::string second_start_log() const;

  // Sends `signal` to the started program.
  void send_signal(int signal);
  // Waits up to `limit` for the started program to end: its exit status (128 + the signal when
  // a signal ended it), or -1 (it is then killed).
  int wait_for_end(std::chrono::milliseconds limit = DEADLINE);
  // Whether a process below the started program (its web processes) has the file at `path`
  // mapped.
  bool a_descendant_maps(const std::string& path) const;
  // The CPU time the started program's UI (main) thread has used so far, in seconds.
  double ui_thread_cpu_seconds() const;

  // The program's visible windows titled "MIRVAL".
  std::vector<ShownWindow> windows();
  // The visible window whose page area is `width` x `height` (the window may add a title bar
  // above it), once there is one.
  std::optional<ShownWindow> wait_for_window(int width, int height,
                                             std::chrono::milliseconds limit = DEADLINE);
  // True once no visible window has that page area.
  bool wait_for_window_gone(int width, int height, std::chrono::milliseconds limit = DEADLINE);

  // Clicks with the left button at (x, y) of the page area of `window`, whose page is `width`
  // x `height`.
  void click(const ShownWindow& window, int width, int height, int x, int y);
  // The colour {r, g, b} at (x, y) of the page area of `window`, as the screen shows it.
  std::array<int, 3> pixel(const ShownWindow& window, int width, int height, int x, int y);
  // True when `rgb` is the pages' accent blue (#2F6BFF), also dimmed as a disabled button is.
  static bool is_accent(const std::array<int, 3>& rgb);
  // True when it is that blue at full strength, as a button that takes clicks shows it.
  static bool is_active_accent(const std::array<int, 3>& rgb);
  // Moves the pointer to (x, y) of the page area of `window`, without a click.
  void point(const ShownWindow& window, int width, int height, int x, int y);

  // Asks `window` to close, as its title bar's close button does (WM_DELETE_WINDOW).
  void close(const ShownWindow& window);

  // Gives `window` the keyboard and presses `keys` (xdotool key names).
  void press(const ShownWindow& window, const std::string& keys);

  // The demo page's reports of `kind`, oldest first.
  std::vector<json> reports(const std::string& kind) const;
  // Waits until the demo page reported "ready" from a document whose URL starts with `prefix`
  // with the sign-in state `signed_in`, and returns that report.
  std::optional<json> wait_for_page(const std::string& prefix, bool signed_in);
  // Clicks the button `id` of a demo page, placed as its report `ready` gave it, in the window
  // whose page area has the size the report gave.
  bool click_page_button(const json& ready, const std::string& id);
  // Waits for the first report of `kind` and returns it.
  std::optional<json> wait_for_report(const std::string& kind);
  // Signs in through the demo web app's own sign-in; true once the device's heartbeat carries
  // the session.
  bool sign_in();
  // True once a heartbeat of this PC carried the account's session.
  bool wait_for_signed_in_heartbeat();

  // The service's requests to `path` (the target without its query).
  std::vector<test_service::RecordedRequest> requests_to(const std::string& path) const;
  // Saves the whole screen to `path`.
  void screenshot(const std::string& path);

 private:
  std::unique_ptr<demo::DemoService> m_demo;
  std::string m_home;
  std::vector<std::string> m_env;
  // The program's command line for `args`; for an unprivileged run, hands the home over first.
  std::vector<std::string> command_line(const std::vector<std::string>& args);
  std::vector<std::string> m_prefix;

  pid_t m_pid = -1;
  std::string m_binary = MIRVAL_BINARY;
  bool m_unprivileged = false;
};

}  // namespace mirval::scenarios
