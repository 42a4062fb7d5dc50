#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_desktop.h"
#include "platform/headless/headless_update_services.h"
#include "platform/headless/headless_web_views.h"
#include "platform/headless/recorder.h"
#include "platform/platform.h"
#include "platform/sodium_sealer.h"

namespace mirval::platform::headless {

// The UI queue runs only when a test pumps it, or on the thread that calls run().
class HeadlessEventLoop final : public EventLoop {
 public:
  explicit HeadlessEventLoop(Recorder& recorder);
  void post(std::function<void()> task) override;
  bool is_ui_thread() const override;
  int run() override;
  void exit(int code) override;
  void on_end_requested(std::function<void()> handler) override;

  // As the desktop asks the program to end: queues the registered handler.
  void request_end();

  // Runs queued work on the calling thread, which counts as the UI thread while it does, until
  // the queue is empty. Returns the number of closures run.
  std::size_t pump();
  std::size_t pending() const;
  std::optional<int> exit_code() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_queue;
  std::thread::id m_ui_thread;
  std::optional<int> m_exit_code;
  std::function<void()> m_end_requested;
};

struct HeadlessWindow {
  WindowSpec spec;
  WindowGeometry geometry;
  std::string url;
  double zoom = 1.0;
  bool focused = false;
  bool minimized = false;
  bool always_on_top = false;
  WindowTheme theme = WindowTheme::System;
  Rgba background;
  std::vector<std::string> evals;
  int cleared_data = 0;
  int reloads = 0;
};

// Navigations of a window built with `handlers.navigation` pass the navigation policy first, as
// the engine asks it for loads the program starts too (the first page included); a blocked
// load leaves the page as it was, and a blocked first page leaves "about:blank".
class HeadlessWindows final : public Windows {
 public:
  HeadlessWindows(Recorder& recorder, HeadlessNavigationPolicy& navigation)
      : m_recorder(recorder), m_navigation(navigation) {}

  Result<void> build(const WindowSpec& spec) override;
  bool exists(std::string_view label) override;
  std::vector<std::string> labels() override;
  Result<void> show(std::string_view label) override;
  Result<void> hide(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> set_always_on_top(std::string_view label, bool on_top) override;
  Result<void> close(std::string_view label) override;
  bool is_visible(std::string_view label) override;
  std::optional<bool> is_minimized(std::string_view label) override;
  std::optional<WindowGeometry> geometry(std::string_view label) override;
  Result<void> set_geometry(std::string_view label, const WindowGeometry& geometry) override;
  Result<void> set_fullscreen(std::string_view label, bool fullscreen) override;
  std::optional<bool> is_fullscreen(std::string_view label) override;
  Result<void> set_theme(std::string_view label, WindowTheme theme) override;
  Result<void> set_background(std::string_view label, Rgba color) override;
  Result<void> eval(std::string_view label, std::string_view script) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> reload(std::string_view label) override;
  std::optional<std::string> current_url(std::string_view label) override;
  Result<void> clear_browsing_data(std::string_view label) override;
  Result<void> set_zoom(std::string_view label, double factor) override;
  void on_window_event(
      std::function<void(const std::string& label, WindowEvent& event)> handler) override;
  void on_title_icon_click(
      std::function<void(const std::string& label, int x, int y)> handler) override;

  // Test side.
  std::optional<HeadlessWindow> window(std::string_view label) const;
  // The person minimises the window: it keeps its visibility and loses the focus.
  void minimize(std::string_view label);
  // Delivers an event as the desktop would; returns whether a CloseRequested was prevented.
  bool emit(const std::string& label, WindowEventKind kind);
  // A click on the title-bar icon; false when the window has no such button.
  bool click_title_icon(const std::string& label, int x, int y);
  // A navigation the page starts in its main frame (a link, a form, location.href): it passes
  // the policy like any other. Returns the decision.
  NavigationDecision page_navigates(const std::string& label, const std::string& url);
  // The window's web-view handler flags, when it exists.
  std::optional<WebViewHandlers> handlers(std::string_view label) const;

 private:
  Result<void> with_window(std::string_view op, std::string_view label,
                           const std::function<void(HeadlessWindow&)>& change);
  // Asks the policy when the window takes navigations over, then commits an allowed load.
  NavigationDecision load(const std::string& label, const std::string& url);

  Recorder& m_recorder;
  HeadlessNavigationPolicy& m_navigation;
  mutable std::mutex m_mutex;
  std::map<std::string, HeadlessWindow, std::less<>> m_windows;
  std::function<void(const std::string&, WindowEvent&)> m_handler;
  std::function<void(const std::string&, int, int)> m_title_icon;
};

// A test plays the page: call() delivers a command call and returns its settled reply once the
// program answered (the UI queue may need pumping first).
class HeadlessPageBridge final : public PageBridge {
 public:
  struct Settled {
    bool resolved = false;
    std::string json_text;
  };
  void on_call(std::function<void(const BridgeCall& call, BridgeReply reply)> handler) override;
  // The reply slot fills when the program answers.
  std::shared_ptr<std::optional<Settled>> call(BridgeCall call);

 private:
  std::mutex m_mutex;
  std::function<void(const BridgeCall&, BridgeReply)> m_handler;
};

class HeadlessLocalOrigin final : public LocalOrigin {
 public:
  void on_request(std::function<LocalResponse(const std::string& path)> handler) override;
  LocalResponse request(const std::string& path);

 private:
  std::mutex m_mutex;
  std::function<LocalResponse(const std::string&)> m_handler;
};

class HeadlessMenus final : public Menus {
 public:
  explicit HeadlessMenus(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> create(const Menu& menu) override;
  Result<void> popup(std::string_view window_label, const Menu& menu, int x, int y) override;
  void on_menu_event(std::function<void(const std::string& item_id)> handler) override;

  std::optional<Menu> last_popup() const;
  void click(const std::string& item_id);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::optional<Menu> m_last_popup;
  std::vector<std::function<void(const std::string&)>> m_handlers;
};

class HeadlessTray final : public Tray {
 public:
  explicit HeadlessTray(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> create(const TraySpec& spec) override;
  Result<void> set_menu(const Menu& menu) override;
  Result<void> set_tooltip(std::string_view tooltip) override;
  void set_checked(std::string_view item_id, bool checked) override;
  void on_menu_click(std::function<void(const std::string& item_id)> handler) override;
  void on_icon_event(std::function<void(TrayIconEvent)> handler) override;

  bool created() const;
  std::optional<TraySpec> spec() const;  // the current id, icon, tooltip and menu
  // Clicks a menu item: a check item flips its own mark first.
  void click(const std::string& item_id);
  void icon_event(TrayIconEvent event);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::optional<TraySpec> m_spec;
  std::function<void(const std::string&)> m_click;
  std::function<void(TrayIconEvent)> m_icon;
};

// Keeps the tasks last set; "jump_list.set_tasks" can be made to fail, keeping the old ones.
class HeadlessJumpList final : public JumpList {
 public:
  explicit HeadlessJumpList(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> set_tasks(const std::vector<JumpTask>& tasks) override;

  std::vector<JumpTask> tasks() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::vector<JumpTask> m_tasks;
};

// Answers dialogs from a script; an empty script cancels (no folder, no file, "no").
class HeadlessDialogs final : public Dialogs {
 public:
  explicit HeadlessDialogs(Recorder& recorder) : m_recorder(recorder) {}
  // Records the start folder after the title when there is one.
  std::optional<std::string> pick_folder(const std::string& parent_label, const std::string& title,
                                         const std::optional<std::string>& start_folder) override;
  std::vector<std::string> open_files(const std::string& parent_label, const std::string& title,
                                      const std::vector<FileFilter>& filters) override;
  std::optional<std::string> save_file(const SaveDialogSpec& spec) override;
  std::optional<int> message(const MessageSpec& spec) override;
  bool ask_yes_no(const std::string& parent_label, const std::string& title,
                  const std::string& text) override;

  void answer_folder(std::optional<std::string> path);
  void answer_files(std::vector<std::string> paths);
  void answer_save(std::optional<std::string> path);
  void answer_message(std::optional<int> button);
  void answer_yes_no(bool yes);
  std::vector<MessageSpec> messages() const;
  std::vector<SaveDialogSpec> save_dialogs() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::deque<std::optional<std::string>> m_folders;
  std::deque<std::vector<std::string>> m_files;
  std::deque<std::optional<std::string>> m_saves;
  std::deque<std::optional<int>> m_message_answers;
  std::deque<bool> m_yes_no;
  std::vector<MessageSpec> m_messages;
  std::vector<SaveDialogSpec> m_save_dialogs;
};

class HeadlessNotices final : public Notices {
 public:
  explicit HeadlessNotices(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> show(std::string_view title, std::string_view body) override;

 private:
  Recorder& m_recorder;
};

class HeadlessOpener final : public Opener {
 public:
  explicit HeadlessOpener(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(std::string_view path) override;

  // What each path handed to open_path named at that moment, as a handler opening it would
  // find it: its canonical path, or "" when it named nothing. In call order.
  std::vector<std::string> opened_targets() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_opened;
};

// Moves entries into "trash" under the known folders' temporary folder; "trash.move_to_trash"
// can be made to fail, leaving the entry in place.
class HeadlessTrash final : public Trash {
 public:
  HeadlessTrash(Recorder& recorder, KnownFolders& folders)
      : m_recorder(recorder), m_folders(folders) {}
  Result<void> move_to_trash(const TrashEntry& entry) override;

  std::string trash_dir() const;

 private:
  Recorder& m_recorder;
  KnownFolders& m_folders;
};

class HeadlessDeepLinks final : public DeepLinks {
 public:
  explicit HeadlessDeepLinks(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> register_scheme(std::string_view scheme) override;
  void on_open_urls(std::function<void(const std::vector<std::string>& urls)> h) override;
  void open_urls(const std::vector<std::string>& urls);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  std::vector<std::function<void(const std::vector<std::string>&)>> m_handlers;
};

class HeadlessAutostart final : public Autostart {
 public:
  explicit HeadlessAutostart(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> enable(const std::vector<std::string>& args) override;
  Result<void> disable() override;
  Result<bool> is_enabled() override;

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  bool m_enabled = false;
};

class HeadlessGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit HeadlessGlobalShortcuts(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> register_shortcut(std::string_view accelerator) override;
  void unregister_all() override;
  void on_shortcut(
      std::function<void(const std::string& accelerator, ShortcutState)> handler) override;

  // Another program holds `accelerator`: registering it fails.
  void hold_elsewhere(std::string accelerator);
  std::set<std::string> registered() const;
  void press(const std::string& accelerator);

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::set<std::string> m_registered;
  std::set<std::string> m_held_elsewhere;
  std::function<void(const std::string&, ShortcutState)> m_handler;
};

// Instances that share one bus behave as launches in one user session.
class InstanceBus {
 public:
  std::mutex mutex;
  SingleInstance::Handler primary;
  EventLoop* primary_loop = nullptr;
};

class HeadlessSingleInstance final : public SingleInstance {
 public:
  HeadlessSingleInstance(Recorder& recorder, EventLoop& loop, std::shared_ptr<InstanceBus> bus)
      : m_recorder(recorder), m_loop(loop), m_bus(std::move(bus)) {}
  Result<InstanceRole> acquire(const std::vector<std::string>& args, const std::string& cwd,
                               Handler handler) override;

 private:
  Recorder& m_recorder;
  EventLoop& m_loop;
  std::shared_ptr<InstanceBus> m_bus;
};

class HeadlessRegistry final : public Registry {
 public:
  explicit HeadlessRegistry(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> create_key(std::string_view key) override;
  Result<void> set_string(std::string_view key, std::string_view name,
                          std::string_view value) override;
  std::optional<std::string> get_string(std::string_view key, std::string_view name) override;
  std::optional<std::uint32_t> get_dword(std::string_view key, std::string_view name) override;
  void set_dword(std::string key, std::string name, std::uint32_t value);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  std::map<std::string, std::map<std::string, std::string>> m_strings;
  std::map<std::string, std::map<std::string, std::uint32_t>> m_dwords;
};

class HeadlessProcessIdentity final : public ProcessIdentity {
 public:
  explicit HeadlessProcessIdentity(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> set_app_user_model_id(std::string_view id) override;
  bool is_packaged() override { return packaged; }
  bool packaged = false;

 private:
  Recorder& m_recorder;
};

// Folders from the XDG variables, as the real backend resolves them; a test may override them.
class HeadlessKnownFolders final : public KnownFolders {
 public:
  HeadlessKnownFolders();
  std::optional<std::string> roaming_app_data() override { return roaming; }
  std::optional<std::string> local_app_data() override { return local; }
  std::optional<std::string> downloads() override { return downloads_dir; }
  std::string temp_dir() override { return temp; }

  std::optional<std::string> roaming;
  std::optional<std::string> local;
  std::optional<std::string> downloads_dir;
  std::string temp = "/tmp";
};

class HeadlessRandom final : public RandomSource {
 public:
  explicit HeadlessRandom(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> fill(std::uint8_t* data, std::size_t size) override;

 private:
  Recorder& m_recorder;
};

class HeadlessLocale final : public LocaleSource {
 public:
  Result<std::vector<std::string>> preferred_ui_languages() override;
  Result<std::string> user_default_locale() override;

  std::mutex mutex;
  std::optional<std::vector<std::string>> languages = std::vector<std::string>{"en-US"};
  std::optional<std::string> region = std::string("en-US");
};

// Variables set by the test first, then the process environment.
class HeadlessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) override;
  std::string computer_name() override;
  void set(std::string name, std::optional<std::string> value);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> m_overrides;
};

// Seals for real, under a fixed test key; a test stands in for another user by changing the key,
// and for a key being retired (a key file while a keyring takes over) by setting a retired one.
// The call record names the operation only, never the bytes.
class HeadlessDataProtection final : public DataProtection {
 public:
  explicit HeadlessDataProtection(Recorder& recorder);
  Result<std::string> protect(std::string_view plain) override;
  Result<Unsealed> unprotect(std::string_view sealed) override;
  void drop_retired_key() override;

  void set_key(const SodiumSealer::Key& key);
  // What the retired key sealed still opens, reported for sealing again, until it is dropped.
  void set_retired_key(const SodiumSealer::Key& key);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  SodiumSealer m_sealer;
  std::optional<SodiumSealer> m_retired;
};

// The headless bundle with typed access for tests.
class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(std::shared_ptr<InstanceBus> bus = std::make_shared<InstanceBus>());

  Recorder recorder;

  HeadlessEventLoop& loop() { return static_cast<HeadlessEventLoop&>(*event_loop); }
  HeadlessWindows& headless_windows() { return static_cast<HeadlessWindows&>(*windows); }
  HeadlessNavigationPolicy& headless_navigation() {
    return static_cast<HeadlessNavigationPolicy&>(*navigation);
  }
  HeadlessWebViewEvents& headless_web_view_events() {
    return static_cast<HeadlessWebViewEvents&>(*web_view_events);
  }
  HeadlessDownloads& headless_downloads() { return static_cast<HeadlessDownloads&>(*downloads); }
  HeadlessWebPermissions& headless_permissions() {
    return static_cast<HeadlessWebPermissions&>(*web_permissions);
  }
  HeadlessAppearance& headless_appearance() {
    return static_cast<HeadlessAppearance&>(*appearance);
  }
  HeadlessPageBridge& headless_bridge() { return static_cast<HeadlessPageBridge&>(*page_bridge); }
  HeadlessLocalOrigin& headless_local_origin() {
    return static_cast<HeadlessLocalOrigin&>(*local_origin);
  }
  HeadlessMenus& headless_menus() { return static_cast<HeadlessMenus&>(*menus); }
  HeadlessTray& headless_tray() { return static_cast<HeadlessTray&>(*tray); }
  HeadlessJumpList& headless_jump_list() { return static_cast<HeadlessJumpList&>(*jump_list); }
  HeadlessDialogs& headless_dialogs() { return static_cast<HeadlessDialogs&>(*dialogs); }
  HeadlessToasts& headless_toasts() { return static_cast<HeadlessToasts&>(*toasts); }
  HeadlessWindowAttention& headless_attention() {
    return static_cast<HeadlessWindowAttention&>(*attention);
  }
  HeadlessWindowScale& headless_window_scale() {
    return static_cast<HeadlessWindowScale&>(*window_scale);
  }
  HeadlessClipboard& headless_clipboard() { return static_cast<HeadlessClipboard&>(*clipboard); }
  HeadlessTrash& headless_trash() { return static_cast<HeadlessTrash&>(*trash); }
  HeadlessOpener& headless_opener() { return static_cast<HeadlessOpener&>(*opener); }
  HeadlessDeepLinks& headless_deep_links() { return static_cast<HeadlessDeepLinks&>(*deep_links); }
  HeadlessGlobalShortcuts& headless_shortcuts() {
    return static_cast<HeadlessGlobalShortcuts&>(*global_shortcuts);
  }
  HeadlessRegistry& headless_registry() { return static_cast<HeadlessRegistry&>(*registry); }
  HeadlessProcessIdentity& headless_identity() {
    return static_cast<HeadlessProcessIdentity&>(*process_identity);
  }
  HeadlessKnownFolders& headless_folders() {
    return static_cast<HeadlessKnownFolders&>(*known_folders);
  }
  HeadlessLocale& headless_locale() { return static_cast<HeadlessLocale&>(*locale); }
  HeadlessEnvironment& headless_environment() {
    return static_cast<HeadlessEnvironment&>(*environment);
  }
  HeadlessDataProtection& headless_data_protection() {
    return static_cast<HeadlessDataProtection&>(*data_protection);
  }
  HeadlessStore& headless_store() { return static_cast<HeadlessStore&>(*store); }
  HeadlessInstallerVerifier& headless_verifier() {
    return static_cast<HeadlessInstallerVerifier&>(*installer_verifier);
  }
  HeadlessProcessLauncher& headless_launcher() {
    return static_cast<HeadlessProcessLauncher&>(*process_launcher);
  }
};

}  // namespace mirval::platform::headless
