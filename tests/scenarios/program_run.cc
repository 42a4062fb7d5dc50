/*
 * Starts the program under test in a temporary home with an environment of its own and a demo
 * service, then drives and watches it from outside. Each process goes through spawn and
 * wait_for_exit, whether it is the program (start, launch_again) or a helper (capture, run_ok),
 * and wait_until polls every 100 ms for the wait_for_ helpers. Windows are found by walking the X
 * server's window tree for viewable windows titled "MIRVAL"; pointer and keys go through xdotool,
 * pixels and screenshots through ffmpeg's x11grab. Page state comes from the demo service's
 * recorded page reports and requests. m_pid is set by start and reset to -1 once the process is
 * reaped, so later signals never reach a reused pid.
 */
#include "scenarios/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "support/unprivileged.h"

#include <X11/Xlib.h>

extern char** environ;

namespace mirval::scenarios {
namespace {

// Spawns `argv` (no shell) with `env`, its standard output into `out` when given.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out,
            const std::string& log_file = {}) {
  // The arrays point into the strings' own buffers, so `argv` and `env` must outlive the spawn;
  // each array ends with nullptr as posix_spawn requires.
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With `out` of -1 the child's standard output stays as inherited.
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  // File actions run in order: the log file opened onto fd 1 replaces any `out`, and the dup2
  // after it gives stderr the same file, so both streams append to one log across starts.
  if (!log_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  // posix_spawnp looks args[0] up in PATH; any nonzero result is turned into -1, because pid is
  // not meaningful then.
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A snapshot taken at call time, so setenv calls made earlier in the test, such as a session bus
// address, reach the helpers.
std::vector<std::string> inherited_env() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// Waits for `pid` up to `limit`; its exit status, or -1 (the process is then killed).
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  // Non-blocking waitpid, checked every 100 ms; a match also reaps the child.
  const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
  // On timeout the child is killed and waited for without WNOHANG, so no zombie is left, and -1
  // tells a timeout from any exit status.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  // A death by signal gives 128 plus the signal, as shells do: a program killed by an unhandled
  // SIGTERM (15) yields 143, never 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a helper program to its end and returns what it printed.
std::string capture(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  // The parent closes its write end at once; while it stayed open, read would never see end of
  // file.
  const pid_t pid = spawn(argv, inherited_env(), pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[512];
  ssize_t n;
  // Everything is read to end of file before the wait, so a helper that prints a lot cannot stall
  // on a full pipe; a failed spawn skips the read.
  while (pid > 0 && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  if (pid > 0) wait_for_exit(pid, std::chrono::seconds(30));
  return out;
}

// True only when the helper started and exited with status 0 within 30 s; its output goes where
// the test's goes.
bool run_ok(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv, inherited_env(), -1);
  return pid > 0 && wait_for_exit(pid, std::chrono::seconds(30)) == 0;
}

// The window's page area fits `width` x `height`: as wide (or with thin borders), and as high
// or with a title bar above it.
bool has_page_area(const ShownWindow& w, int width, int height) {
  // For a 1100x780 page area, windows from 1100 to 1120 wide and from 780 to 870 high match; a
  // 1200-wide window does not.
  return w.width >= width && w.width <= width + 20 && w.height >= height && w.height <= height + 90;
}

}  // namespace

// The condition is checked before the deadline, so it runs at least once even with a zero limit;
// the result may come up to about 100 ms after the deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

ProgramRun::ProgramRun() {
  char pattern[] = "/tmp/mirval-scenario-XXXXXX";
  // When mkdtemp fails m_home stays empty, and the destructor then neither screenshots nor reports
  // a kept home.
  if (const char* dir = ::mkdtemp(pattern)) m_home = dir;
  for (const char* sub : {"/config", "/data", "/cache", "/run"})
    ::mkdir((m_home + sub).c_str(), 0700);
  auto demo = demo::DemoService::start(MIRVAL_DEMO_WEB_DIR);
  // A demo service that does not start is a nonfatal failure; the run is then left without m_demo
  // and with an empty m_env.
  if (!demo) {
    ADD_FAILURE() << "demo service: " << demo.error().message;
    return;
  }
  m_demo = demo.release_value();

  // Inherited HOME, XDG_*, MIRVAL_* and locale variables are dropped so only the values below
  // reach the program; others, such as DISPLAY and DBUS_SESSION_BUS_ADDRESS, pass through.
  for (const auto& v : inherited_env()) {
    if (v.starts_with("HOME=") || v.starts_with("XDG_") || v.starts_with("MIRVAL_") ||
        v.starts_with("LANGUAGE=") || v.starts_with("LC_ALL=") || v.starts_with("LANG="))
      continue;
    m_env.push_back(v);
  }
  m_env.insert(
      m_env.end(),
      {"HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/config",
       "XDG_DATA_HOME=" + m_home + "/data", "XDG_CACHE_HOME=" + m_home + "/cache",
       "XDG_RUNTIME_DIR=" + m_home + "/run", "LANGUAGE=en", "LANG=C.UTF-8",
       "MIRVAL_WEB_ORIGIN=" + m_demo->web_origin(), "MIRVAL_SERVICE_DOMAIN=mirval.localhost",
       "MIRVAL_SIGNIN_ORIGIN=" + m_demo->signin_origin(), "MIRVAL_EXTRA_CA=" + m_demo->ca_file()});
}

ProgramRun::~ProgramRun() {
  // The screenshot is taken before the program is stopped, so it shows what the program had on
  // screen at the failure.
  const bool failed = ::testing::Test::HasFailure();
  // What the screen showed when the scenario failed, kept with the program's log.
  if (failed && !m_home.empty()) screenshot(m_home + "/screen.png");
  // SIGTERM first, with 5 s to end before wait_for_exit kills it.
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    if (wait_for_exit(m_pid, std::chrono::seconds(5)) < 0) {
      // Already killed by wait_for_exit.
    }
  }
  if (failed && !m_home.empty()) {
    // The log, the state and the screen stay for a look; the home's path is in the output.
    std::printf("scenario home kept: %s (program.log, screen.png)\n", m_home.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(m_home, ec);
}

std::string ProgramRun::data_dir() const { return m_home + "/data/com.mirval.desktop"; }

std::string ProgramRun::seed_authorized_folder(const std::string& name,
                                               const std::map<std::string, std::string>& files) {
  // The folder is made under the home, filled with `files`, and written into
  // authorized_folders.json as an array holding only this folder.
  const std::string folder = join_path(m_home, name);
  std::filesystem::create_directories(folder);
  for (const auto& [file, content] : files) {
    EXPECT_TRUE(write_file(join_path(folder, file), content).has_value()) << file;
  }
  std::filesystem::create_directories(data_dir());
  EXPECT_TRUE(
      write_file(join_path(data_dir(), "authorized_folders.json"), dump_json(json::array({folder})))
          .has_value());
  return folder;
}

void ProgramRun::set_env(const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  // Every earlier entry for the name goes, so the program sees one value; it applies to starts
  // made after this call.
  std::erase_if(m_env, [&](const std::string& v) { return v.starts_with(prefix); });
  m_env.push_back(prefix + value);
}

std::vector<std::string> ProgramRun::command_line(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (m_unprivileged) {
    // The service's CA and the X server's cookie sit in folders only their owner may enter;
    // the program reads copies in its home.
    std::error_code ec;
    const auto copy = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(m_demo->ca_file(), m_home + "/service-ca.pem", copy, ec);
    EXPECT_FALSE(ec) << "the service's CA: " << ec.message();
    set_env("MIRVAL_EXTRA_CA", m_home + "/service-ca.pem");
    // The cookie is copied only when XAUTHORITY is set and not empty.
    if (const char* cookie = std::getenv("XAUTHORITY"); cookie && *cookie) {
      std::filesystem::copy_file(cookie, m_home + "/Xauthority", copy, ec);
      EXPECT_FALSE(ec) << "the X server's cookie: " << ec.message();
      set_env("XAUTHORITY", m_home + "/Xauthority");
    }
    mirval::testing::Unprivileged::give(m_home);
    // setpriv becomes the program in place, so the process started is the program itself.
    if (::geteuid() == 0)
      argv = {"setpriv", "--reuid=" + std::to_string(mirval::testing::Unprivileged::uid()),
              "--regid=" + std::to_string(mirval::testing::Unprivileged::gid()), "--clear-groups",
              "--"};
  }
  // The order is setpriv, then m_prefix, then the binary, then the arguments.
  argv.insert(argv.end(), m_prefix.begin(), m_prefix.end());
  argv.push_back(m_binary);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool ProgramRun::start(const std::vector<std::string>& args) {
  m_pid = spawn(command_line(args), m_env, -1, m_home + "/program.log");
  return m_pid > 0;
}

// Reaping here without blocking; after it m_pid is -1, so send_signal and wait_for_end do nothing.
bool ProgramRun::running() {
  if (m_pid <= 0) return false;
  int status = 0;
  if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
    m_pid = -1;
    return false;
  }
  return true;
}

std::optional<std::uint64_t> ProgramRun::peak_memory() const {
  if (m_pid <= 0) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is given in kB: "VmHWM:   204800 kB" parses, after the six-character label, to 204800
    // and returns 209715200 bytes.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

// A second start with a log of its own, waited for up to DEADLINE; it returns the exit status, or
// -1 when it could not be spawned or did not end in time.
int ProgramRun::launch_again(const std::vector<std::string>& args) {
  const pid_t pid = spawn(command_line(args), m_env, -1, m_home + "/second-start.log");
  if (pid <= 0) return -1;
  return wait_for_exit(pid, DEADLINE);
}

std::string ProgramRun::second_start_log() const {
  return read_file(m_home + "/second-start.log").value_or("");
}

void ProgramRun::send_signal(int signal) {
  if (m_pid > 0) ::kill(m_pid, signal);
}

int ProgramRun::wait_for_end(std::chrono::milliseconds limit) {
  if (m_pid <= 0) return -1;
  const int status = wait_for_exit(m_pid, limit);
  // Reset even after a timeout, since wait_for_exit has then killed and reaped the process.
  m_pid = -1;
  return status;
}

bool ProgramRun::a_descendant_maps(const std::string& path) const {
  if (m_pid <= 0) return false;
  // Each process's parent, from field 4 of its stat line.
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_file(entry.path().string() + "/stat");
    // The last ')' is searched because a process name may itself hold parentheses; two characters
    // on, the state field starts, then the parent's pid.
    if (!stat || stat->rfind(')') == std::string::npos) continue;
    std::istringstream rest(stat->substr(stat->rfind(')') + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::atoi(name.c_str())] = ppid;
  }
  for (const auto& [pid, ppid] : parent) {
    bool below = false;
    // Climbs parents until pid 1 or an unknown pid; only processes with m_pid among their
    // ancestors are checked.
    for (pid_t p = ppid; p > 1 && !below; p = parent.count(p) ? parent[p] : 0) below = p == m_pid;
    if (!below) continue;
    auto maps = read_file("/proc/" + std::to_string(pid) + "/maps");
    // The mapped path ends its maps line, so " path\n" matches that exact path only.
    if (maps && maps->find(" " + path + "\n") != std::string::npos) return true;
  }
  return false;
}

// Returns -1 when the main thread's stat line cannot be read.
double ProgramRun::ui_thread_cpu_seconds() const {
  // Fields 14 and 15 of the main thread's stat line, after the parenthesised name: user and
  // system time in clock ticks.
  auto stat =
      read_file("/proc/" + std::to_string(m_pid) + "/task/" + std::to_string(m_pid) + "/stat");
  if (!stat) return -1;
  std::istringstream rest(stat->substr(stat->rfind(')') + 2));
  std::string field;
  long long user = 0, system = 0;
  // Counting starts at 3, the state field just after the name; 250 ticks at 100 ticks a second
  // give 2.5 s.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) user = std::atoll(field.c_str());
    if (i == 15) system = std::atoll(field.c_str());
  }
  return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

namespace {

// A window can go away between the listing of the tree and the questions about it: the
// program makes and drops small windows as it starts. Such a window is skipped; Xlib's own
// handler would end the test instead.
int skip_vanished_window(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<ShownWindow> shown_windows(std::string_view title) {
  std::vector<ShownWindow> out;
  // The display comes from DISPLAY; when it cannot be opened no window is listed.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return out;
  const auto previous = XSetErrorHandler(skip_vanished_window);
  const Window root = DefaultRootWindow(display);
  // Depth-first walk from the root over every window, frames and children included.
  std::vector<Window> pending{root};
  while (!pending.empty()) {
    const Window window = pending.back();
    pending.pop_back();
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root_return, &parent, &children, &count)) {
      pending.insert(pending.end(), children, children + count);
      if (children) XFree(children);
    }
    if (window == root) continue;
    XWindowAttributes attributes{};
    // A window whose ancestor is unmapped is not viewable either, so hidden windows are skipped.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
      continue;
    char* name = nullptr;
    // The title must equal WM_NAME exactly.
    const bool titled = XFetchName(display, window, &name) && name && title == name;
    if (name) XFree(name);
    int x = 0, y = 0;
    Window child = 0;
    // Coordinates are translated to the root, so x and y are screen positions however deep the
    // window sits.
    if (!titled || !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) continue;
    out.push_back({window, x, y, attributes.width, attributes.height});
  }
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return out;
}

std::vector<ShownWindow> ProgramRun::windows() { return shown_windows("MIRVAL"); }

// When several windows match, the last one listed is returned; nullopt after `limit`.
std::optional<ShownWindow> ProgramRun::wait_for_window(int width, int height,
                                                       std::chrono::milliseconds limit) {
  std::optional<ShownWindow> found;
  wait_until(
      [&] {
        for (const auto& w : windows()) {
          if (has_page_area(w, width, height)) found = w;
        }
        return found.has_value();
      },
      limit);
  return found;
}

// True once no window of that page size is shown.
bool ProgramRun::wait_for_window_gone(int width, int height, std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        for (const auto& w : windows()) {
          if (has_page_area(w, width, height)) return false;
        }
        return true;
      },
      limit);
}

namespace {

// The screen point of (x, y) of the page area: the window may have thin borders around it and a
// title bar above it.
std::pair<int, int> screen_point(const ShownWindow& window, int width, int height, int x, int y) {
  // A 1104x810 window around a 1100x780 page gives side 2 and top 28, so page point (10, 20) is
  // window.x + 12, window.y + 48; the bottom border is taken as thick as the sides.
  const int side = (window.width - width) / 2;
  const int top = window.height - height - side;
  return {window.x + side + x, window.y + top + y};
}

}  // namespace

std::array<int, 3> ProgramRun::pixel(const ShownWindow& window, int width, int height, int x,
                                     int y) {
  const auto [sx, sy] = screen_point(window, width, height, x, y);
  const char* display = std::getenv("DISPLAY");
  const std::string raw = capture(
      {"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "1x1", "-i",
       std::string(display ? display : ":0") + "+" + std::to_string(sx) + "," + std::to_string(sy),
       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  // Fewer than three bytes means ffmpeg gave no pixel; {-1, -1, -1} is never an accent, since blue
  // is below 200.
  if (raw.size() < 3) return {-1, -1, -1};
  return {static_cast<unsigned char>(raw[0]), static_cast<unsigned char>(raw[1]),
          static_cast<unsigned char>(raw[2])};
}

bool ProgramRun::is_accent(const std::array<int, 3>& rgb) {
  // (40, 120, 230) is an accent; (200, 200, 255) is not, as blue leads red by only 55.
  return rgb[2] >= 200 && rgb[2] - rgb[0] >= 80;
}

bool ProgramRun::is_active_accent(const std::array<int, 3>& rgb) {
  return is_accent(rgb) && rgb[0] < 100;
}

void ProgramRun::point(const ShownWindow& window, int width, int height, int x, int y) {
  const auto [px, py] = screen_point(window, width, height, x, y);
  EXPECT_TRUE(run_ok({"xdotool", "mousemove", "--sync", std::to_string(px), std::to_string(py)}));
}

void ProgramRun::click(const ShownWindow& window, int width, int height, int x, int y) {
  const auto [px, py] = screen_point(window, width, height, x, y);
  const std::string sx = std::to_string(px);
  const std::string sy = std::to_string(py);
  EXPECT_TRUE(run_ok({"xdotool", "mousemove", "--sync", sx, sy, "click", "1"}))
      << "click at " << sx << "," << sy;
}

void ProgramRun::close(const ShownWindow& window) {
  // Without a window manager nobody turns a click on a close button into this message; it is
  // what a window manager sends.
  Display* display = XOpenDisplay(nullptr);
  // The assertion returns from this void function when no display opens.
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the event goes to the client that made the window, as a window manager's
  // close request does.
  XSendEvent(display, window.id, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

void ProgramRun::press(const ShownWindow& window, const std::string& keys) {
  // There is no window manager to give the window the keyboard when the pointer enters it.
  const std::string id = std::to_string(window.id);
  EXPECT_TRUE(run_ok({"xdotool", "windowfocus", "--sync", id}));
  // Keys are typed 50 ms apart.
  EXPECT_TRUE(run_ok({"xdotool", "key", "--delay", "50", keys})) << keys;
}

std::vector<json> ProgramRun::reports(const std::string& kind) const {
  std::vector<json> out;
  // The demo service's reports are fetched on each call and filtered on their "kind" field.
  for (auto& r : m_demo->page_reports()) {
    if (r.value("kind", "") == kind) out.push_back(std::move(r));
  }
  return out;
}

std::optional<json> ProgramRun::wait_for_page(const std::string& prefix, bool signed_in) {
  std::optional<json> found;
  wait_until([&] {
    for (auto& r : reports("ready")) {
      // A report without "signed_in" defaults to the opposite of the wanted state, so it never
      // matches; the last match wins.
      if (r.value("href", "").starts_with(prefix) && r.value("signed_in", !signed_in) == signed_in)
        found = std::move(r);
    }
    return found.has_value();
  });
  return found;
}

bool ProgramRun::click_page_button(const json& ready, const std::string& id) {
  // The layout gives the page area's width and height and, for each button id, its [x, y] in the
  // page area.
  const json& layout = ready["layout"];
  if (!layout.is_object() || !layout["buttons"].contains(id)) {
    ADD_FAILURE() << "the page shows no button " << id << ": " << ready.dump();
    return false;
  }
  const int width = layout.value("width", 0), height = layout.value("height", 0);
  auto window = wait_for_window(width, height);
  if (!window) {
    ADD_FAILURE() << "no window with a " << width << "x" << height << " page";
    return false;
  }
  const auto& at = layout["buttons"][id];
  click(*window, width, height, at[0].get<int>(), at[1].get<int>());
  return true;
}

bool ProgramRun::sign_in() {
  // Needs the signed-out start page first; the email button then has to lead to the signed-in
  // dashboard.
  auto page = wait_for_page(m_demo->web_origin() + "/", false);
  if (!page) {
    ADD_FAILURE() << "the demo page never reported in";
    return false;
  }
  if (!click_page_button(*page, "sign-in-email")) return false;
  if (!wait_for_page(m_demo->web_origin() + "/chat/en/dashboard", true)) {
    ADD_FAILURE() << "the page did not sign in";
    return false;
  }
  // The page script hands the session to the program, which announces this PC with it.
  const bool announced = wait_for_signed_in_heartbeat();
  EXPECT_TRUE(announced) << "no heartbeat carried the session";
  return announced;
}

bool ProgramRun::wait_for_signed_in_heartbeat() {
  // Signed in counts only when a presence request carries exactly the demo service's current
  // token.
  const std::string bearer = "Bearer " + m_demo->token();
  return wait_until([&] {
    for (const auto& r : requests_to("/assistant/ext-presence")) {
      if (r.header("Authorization") == bearer) return true;
    }
    return false;
  });
}

std::optional<json> ProgramRun::wait_for_report(const std::string& kind) {
  std::optional<json> found;
  wait_until([&] {
    auto all = reports(kind);
    // The earliest report of that kind is the one returned.
    if (!all.empty()) found = std::move(all.front());
    return found.has_value();
  });
  return found;
}

std::vector<test_service::RecordedRequest> ProgramRun::requests_to(const std::string& path) const {
  return m_demo->service().requests_to(path);
}

void ProgramRun::screenshot(const std::string& path) {
  const char* display = std::getenv("DISPLAY");
  // -y overwrites an earlier screenshot; whether ffmpeg succeeded is not checked.
  run_ok({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", display ? display : ":0",
          "-frames:v", "1", path});
}

}  // namespace mirval::scenarios
