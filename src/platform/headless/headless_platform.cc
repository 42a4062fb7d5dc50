#include <cstdlib>
#include <sys/random.h>
#include <unistd.h>

#include "common/file_io.h"
#include "common/os_error.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/headless_web_trust.h"

namespace mirval::platform::headless {
namespace {

std::string describe(const Menu& menu) { return std::to_string(menu.entries.size()) + " entries"; }

template <typename T>
T take_front(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

void flip_check(std::vector<MenuEntry>& entries, const std::string& id, std::optional<bool> to) {
  for (auto& e : entries) {
    if (e.kind == MenuEntryKind::Check && e.id == id) e.checked = to ? *to : !e.checked;
    flip_check(e.children, id, to);
  }
}

}  // namespace

// Page bridge and local origin

void HeadlessPageBridge::on_call(std::function<void(const BridgeCall&, BridgeReply)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

std::shared_ptr<std::optional<HeadlessPageBridge::Settled>> HeadlessPageBridge::call(
    BridgeCall call) {
  auto slot = std::make_shared<std::optional<Settled>>();
  auto slot_mutex = std::make_shared<std::mutex>();
  std::function<void(const BridgeCall&, BridgeReply)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
  }
  if (!handler) {
    *slot = Settled{false, "\"no command handler\""};
    return slot;
  }
  handler(call, [slot, slot_mutex](bool resolved, std::string json_text) {
    std::lock_guard lock(*slot_mutex);
    if (!slot->has_value()) *slot = Settled{resolved, std::move(json_text)};
  });
  return slot;
}

void HeadlessLocalOrigin::on_request(std::function<LocalResponse(const std::string&)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

LocalResponse HeadlessLocalOrigin::request(const std::string& path) {
  std::function<LocalResponse(const std::string&)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
  }
  if (!handler) return LocalResponse{404, "text/plain", "no handler", {}};
  return handler(path);
}

// Menus

Result<void> HeadlessMenus::create(const Menu& menu) {
  return m_recorder.call("menus.create", describe(menu));
}

Result<void> HeadlessMenus::popup(std::string_view window_label, const Menu& menu, int x, int y) {
  TRY(m_recorder.call("menus.popup", std::string(window_label) + " " + std::to_string(x) + "," +
                                         std::to_string(y) + " " + describe(menu)));
  std::lock_guard lock(m_mutex);
  m_last_popup = menu;
  return {};
}

void HeadlessMenus::on_menu_event(std::function<void(const std::string& item_id)> handler) {
  std::lock_guard lock(m_mutex);
  m_handlers.push_back(std::move(handler));
}

std::optional<Menu> HeadlessMenus::last_popup() const {
  std::lock_guard lock(m_mutex);
  return m_last_popup;
}

void HeadlessMenus::click(const std::string& item_id) {
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard lock(m_mutex);
    handlers = m_handlers;
  }
  for (auto& h : handlers) h(item_id);
}

// Tray

Result<void> HeadlessTray::create(const TraySpec& spec) {
  TRY(m_recorder.call("tray.create", spec.id + " " + spec.tooltip + " " + describe(spec.menu)));
  std::lock_guard lock(m_mutex);
  m_spec = spec;
  return {};
}

Result<void> HeadlessTray::set_menu(const Menu& menu) {
  TRY(m_recorder.call("tray.set_menu", describe(menu)));
  std::lock_guard lock(m_mutex);
  if (!m_spec) return Error("no tray icon");
  m_spec->menu = menu;
  return {};
}

Result<void> HeadlessTray::set_tooltip(std::string_view tooltip) {
  TRY(m_recorder.call("tray.set_tooltip", tooltip));
  std::lock_guard lock(m_mutex);
  if (!m_spec) return Error("no tray icon");
  m_spec->tooltip = std::string(tooltip);
  return {};
}

void HeadlessTray::set_checked(std::string_view item_id, bool checked) {
  m_recorder.record("tray.set_checked " + std::string(item_id) + (checked ? " on" : " off"));
  std::lock_guard lock(m_mutex);
  if (m_spec) flip_check(m_spec->menu.entries, std::string(item_id), checked);
}

void HeadlessTray::on_menu_click(std::function<void(const std::string& item_id)> handler) {
  std::lock_guard lock(m_mutex);
  m_click = std::move(handler);
}

void HeadlessTray::on_icon_event(std::function<void(TrayIconEvent)> handler) {
  std::lock_guard lock(m_mutex);
  m_icon = std::move(handler);
}

bool HeadlessTray::created() const {
  std::lock_guard lock(m_mutex);
  return m_spec.has_value();
}

std::optional<TraySpec> HeadlessTray::spec() const {
  std::lock_guard lock(m_mutex);
  return m_spec;
}

void HeadlessTray::click(const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(m_mutex);
    if (m_spec) flip_check(m_spec->menu.entries, item_id, std::nullopt);
    handler = m_click;
  }
  if (handler) handler(item_id);
}

void HeadlessTray::icon_event(TrayIconEvent event) {
  std::function<void(TrayIconEvent)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_icon;
  }
  if (handler) handler(event);
}

// Jump list

Result<void> HeadlessJumpList::set_tasks(const std::vector<JumpTask>& tasks) {
  std::string details;
  for (const auto& task : tasks) {
    details += details.empty() ? "" : "; ";
    details += task.id + "|" + task.title;
    for (const auto& arg : task.arguments) details += "|" + arg;
  }
  TRY(m_recorder.call("jump_list.set_tasks", details));
  std::lock_guard lock(m_mutex);
  m_tasks = tasks;
  return {};
}

std::vector<JumpTask> HeadlessJumpList::tasks() const {
  std::lock_guard lock(m_mutex);
  return m_tasks;
}

// Dialogs

std::optional<std::string> HeadlessDialogs::pick_folder(
    const std::string& parent_label, const std::string& title,
    const std::optional<std::string>& start_folder) {
  m_recorder.record("dialogs.pick_folder " + parent_label + " " + title +
                    (start_folder ? " " + *start_folder : ""));
  std::lock_guard lock(m_mutex);
  return take_front<std::optional<std::string>>(m_folders, std::nullopt);
}

std::vector<std::string> HeadlessDialogs::open_files(const std::string& parent_label,
                                                     const std::string& title,
                                                     const std::vector<FileFilter>&) {
  m_recorder.record("dialogs.open_files " + parent_label + " " + title);
  std::lock_guard lock(m_mutex);
  return take_front<std::vector<std::string>>(m_files, {});
}

std::optional<std::string> HeadlessDialogs::save_file(const SaveDialogSpec& spec) {
  m_recorder.record("dialogs.save_file " + spec.parent_label + " " + spec.title + " " +
                    spec.suggested_name);
  std::lock_guard lock(m_mutex);
  m_save_dialogs.push_back(spec);
  return take_front<std::optional<std::string>>(m_saves, std::nullopt);
}

std::vector<SaveDialogSpec> HeadlessDialogs::save_dialogs() const {
  std::lock_guard lock(m_mutex);
  return m_save_dialogs;
}

std::optional<int> HeadlessDialogs::message(const MessageSpec& spec) {
  m_recorder.record("dialogs.message " + spec.title + " " + spec.text);
  std::lock_guard lock(m_mutex);
  m_messages.push_back(spec);
  return take_front<std::optional<int>>(m_message_answers, std::nullopt);
}

bool HeadlessDialogs::ask_yes_no(const std::string& parent_label, const std::string& title,
                                 const std::string& text) {
  m_recorder.record("dialogs.ask_yes_no " + parent_label + " " + title + " " + text);
  std::lock_guard lock(m_mutex);
  return take_front(m_yes_no, false);
}

void HeadlessDialogs::answer_folder(std::optional<std::string> path) {
  std::lock_guard lock(m_mutex);
  m_folders.push_back(std::move(path));
}

void HeadlessDialogs::answer_files(std::vector<std::string> paths) {
  std::lock_guard lock(m_mutex);
  m_files.push_back(std::move(paths));
}

void HeadlessDialogs::answer_save(std::optional<std::string> path) {
  std::lock_guard lock(m_mutex);
  m_saves.push_back(std::move(path));
}

void HeadlessDialogs::answer_message(std::optional<int> button) {
  std::lock_guard lock(m_mutex);
  m_message_answers.push_back(button);
}

void HeadlessDialogs::answer_yes_no(bool yes) {
  std::lock_guard lock(m_mutex);
  m_yes_no.push_back(yes);
}

std::vector<MessageSpec> HeadlessDialogs::messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

// Notices, opener, deep links, autostart

Result<void> HeadlessNotices::show(std::string_view title, std::string_view body) {
  return m_recorder.call("notices.show", std::string(title) + "|" + std::string(body));
}

Result<void> HeadlessOpener::open_url(std::string_view url) {
  return m_recorder.call("opener.open_url", url);
}

Result<void> HeadlessOpener::open_path(std::string_view path) {
  TRY(m_recorder.call("opener.open_path", path));
  auto target = canonical_path(std::string(path));
  std::lock_guard lock(m_mutex);
  m_opened.push_back(target ? *target : std::string());
  return {};
}

std::vector<std::string> HeadlessOpener::opened_targets() const {
  std::lock_guard lock(m_mutex);
  return m_opened;
}

Result<void> HeadlessDeepLinks::register_scheme(std::string_view scheme) {
  return m_recorder.call("deep_links.register", scheme);
}

void HeadlessDeepLinks::on_open_urls(std::function<void(const std::vector<std::string>&)> h) {
  std::lock_guard lock(m_mutex);
  m_handlers.push_back(std::move(h));
}

void HeadlessDeepLinks::open_urls(const std::vector<std::string>& urls) {
  std::vector<std::function<void(const std::vector<std::string>&)>> handlers;
  {
    std::lock_guard lock(m_mutex);
    handlers = m_handlers;
  }
  for (auto& h : handlers) h(urls);
}

Result<void> HeadlessAutostart::enable(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  TRY(m_recorder.call("autostart.enable", joined));
  std::lock_guard lock(m_mutex);
  m_enabled = true;
  return {};
}

Result<void> HeadlessAutostart::disable() {
  TRY(m_recorder.call("autostart.disable"));
  std::lock_guard lock(m_mutex);
  m_enabled = false;
  return {};
}

Result<bool> HeadlessAutostart::is_enabled() {
  if (auto f = m_recorder.failure("autostart.is_enabled")) return *f;
  std::lock_guard lock(m_mutex);
  return m_enabled;
}

// Global shortcuts

Result<void> HeadlessGlobalShortcuts::register_shortcut(std::string_view accelerator) {
  TRY(m_recorder.call("shortcuts.register", accelerator));
  std::lock_guard lock(m_mutex);
  if (m_held_elsewhere.count(std::string(accelerator)))
    return Error("the shortcut is already registered by another program");
  m_registered.insert(std::string(accelerator));
  return {};
}

void HeadlessGlobalShortcuts::unregister_all() {
  m_recorder.record("shortcuts.unregister_all");
  std::lock_guard lock(m_mutex);
  m_registered.clear();
}

void HeadlessGlobalShortcuts::on_shortcut(
    std::function<void(const std::string&, ShortcutState)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

void HeadlessGlobalShortcuts::hold_elsewhere(std::string accelerator) {
  std::lock_guard lock(m_mutex);
  m_held_elsewhere.insert(std::move(accelerator));
}

std::set<std::string> HeadlessGlobalShortcuts::registered() const {
  std::lock_guard lock(m_mutex);
  return m_registered;
}

void HeadlessGlobalShortcuts::press(const std::string& accelerator) {
  std::function<void(const std::string&, ShortcutState)> handler;
  {
    std::lock_guard lock(m_mutex);
    if (!m_registered.count(accelerator)) return;
    handler = m_handler;
  }
  if (handler) {
    handler(accelerator, ShortcutState::Pressed);
    handler(accelerator, ShortcutState::Released);
  }
}

// Single instance

Result<InstanceRole> HeadlessSingleInstance::acquire(const std::vector<std::string>& args,
                                                     const std::string& cwd, Handler handler) {
  TRY(m_recorder.call("single_instance.acquire"));
  std::lock_guard lock(m_bus->mutex);
  if (m_bus->primary) {
    auto primary = m_bus->primary;
    m_bus->primary_loop->post([primary, args, cwd] { primary(args, cwd); });
    return InstanceRole::Secondary;
  }
  m_bus->primary = std::move(handler);
  m_bus->primary_loop = &m_loop;
  return InstanceRole::Primary;
}

// Registry, identity, folders, random, locale, environment

Result<void> HeadlessRegistry::create_key(std::string_view key) {
  TRY(m_recorder.call("registry.create_key", key));
  std::lock_guard lock(m_mutex);
  m_strings[std::string(key)];
  return {};
}

Result<void> HeadlessRegistry::set_string(std::string_view key, std::string_view name,
                                          std::string_view value) {
  TRY(m_recorder.call("registry.set_string",
                      std::string(key) + " " + std::string(name) + "=" + std::string(value)));
  std::lock_guard lock(m_mutex);
  m_strings[std::string(key)][std::string(name)] = std::string(value);
  return {};
}

std::optional<std::string> HeadlessRegistry::get_string(std::string_view key,
                                                        std::string_view name) {
  std::lock_guard lock(m_mutex);
  auto k = m_strings.find(std::string(key));
  if (k == m_strings.end()) return std::nullopt;
  auto v = k->second.find(std::string(name));
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

std::optional<std::uint32_t> HeadlessRegistry::get_dword(std::string_view key,
                                                         std::string_view name) {
  std::lock_guard lock(m_mutex);
  auto k = m_dwords.find(std::string(key));
  if (k == m_dwords.end()) return std::nullopt;
  auto v = k->second.find(std::string(name));
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

void HeadlessRegistry::set_dword(std::string key, std::string name, std::uint32_t value) {
  std::lock_guard lock(m_mutex);
  m_dwords[std::move(key)][std::move(name)] = value;
}

Result<void> HeadlessProcessIdentity::set_app_user_model_id(std::string_view id) {
  return m_recorder.call("identity.set_app_user_model_id", id);
}

HeadlessKnownFolders::HeadlessKnownFolders() {
  auto from_env = [](const char* var, const char* fallback) -> std::optional<std::string> {
    if (const char* v = std::getenv(var); v && *v) return std::string(v);
    if (const char* home = std::getenv("HOME"); home && *home)
      return std::string(home) + fallback;
    return std::nullopt;
  };
  roaming = from_env("XDG_CONFIG_HOME", "/.config");
  local = from_env("XDG_DATA_HOME", "/.local/share");
  if (const char* t = std::getenv("TMPDIR"); t && *t) temp = t;
}

Result<void> HeadlessRandom::fill(std::uint8_t* data, std::size_t size) {
  if (auto f = m_recorder.failure("random.fill")) return *f;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::getrandom(data + done, size - done, 0);
    if (n < 0) return Error::from_errno(errno);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::vector<std::string>> HeadlessLocale::preferred_ui_languages() {
  std::lock_guard lock(mutex);
  if (!languages) return Error("no preferred UI languages");
  return *languages;
}

Result<std::string> HeadlessLocale::user_default_locale() {
  std::lock_guard lock(mutex);
  if (!region) return Error("no default locale");
  return *region;
}

std::optional<std::string> HeadlessEnvironment::get(std::string_view name) {
  {
    std::lock_guard lock(m_mutex);
    auto it = m_overrides.find(name);
    if (it != m_overrides.end()) return it->second;
  }
  if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
  return std::nullopt;
}

std::string HeadlessEnvironment::computer_name() {
  if (auto v = get("COMPUTERNAME"); v && !v->empty()) return *v;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

void HeadlessEnvironment::set(std::string name, std::optional<std::string> value) {
  std::lock_guard lock(m_mutex);
  m_overrides[std::move(name)] = std::move(value);
}

HeadlessPlatform::HeadlessPlatform(std::shared_ptr<InstanceBus> bus) {
  event_loop = std::make_unique<HeadlessEventLoop>(recorder);
  navigation = std::make_unique<HeadlessNavigationPolicy>(recorder);
  auto built_windows = std::make_unique<HeadlessWindows>(
      recorder, static_cast<HeadlessNavigationPolicy&>(*navigation));
  HeadlessWindows& headless = *built_windows;
  windows = std::move(built_windows);
  web_view_events = std::make_unique<HeadlessWebViewEvents>(recorder, headless);
  downloads = std::make_unique<HeadlessDownloads>(recorder, headless);
  web_permissions = std::make_unique<HeadlessWebPermissions>(recorder);
  web_trust = std::make_unique<HeadlessWebTrust>(recorder);
  find_in_page = std::make_unique<HeadlessFindInPage>(recorder, headless);
  editing = std::make_unique<HeadlessEditingCommands>(recorder, headless);
  appearance = std::make_unique<HeadlessAppearance>(recorder);
  page_bridge = std::make_unique<HeadlessPageBridge>();
  local_origin = std::make_unique<HeadlessLocalOrigin>();
  menus = std::make_unique<HeadlessMenus>(recorder);
  tray = std::make_unique<HeadlessTray>(recorder);
  jump_list = std::make_unique<HeadlessJumpList>(recorder);
  dialogs = std::make_unique<HeadlessDialogs>(recorder);
  notices = std::make_unique<HeadlessNotices>(recorder);
  opener = std::make_unique<HeadlessOpener>(recorder);
  toasts = std::make_unique<HeadlessToasts>(recorder);
  attention = std::make_unique<HeadlessWindowAttention>(recorder, headless);
  window_scale = std::make_unique<HeadlessWindowScale>(recorder, headless);
  clipboard = std::make_unique<HeadlessClipboard>(recorder);
  deep_links = std::make_unique<HeadlessDeepLinks>(recorder);
  autostart = std::make_unique<HeadlessAutostart>(recorder);
  global_shortcuts = std::make_unique<HeadlessGlobalShortcuts>(recorder);
  single_instance =
      std::make_unique<HeadlessSingleInstance>(recorder, *event_loop, std::move(bus));
  registry = std::make_unique<HeadlessRegistry>(recorder);
  process_identity = std::make_unique<HeadlessProcessIdentity>(recorder);
  known_folders = std::make_unique<HeadlessKnownFolders>();
  trash = std::make_unique<HeadlessTrash>(recorder, *known_folders);
  random = std::make_unique<HeadlessRandom>(recorder);
  locale = std::make_unique<HeadlessLocale>();
  environment = std::make_unique<HeadlessEnvironment>();
  data_protection = std::make_unique<HeadlessDataProtection>(recorder);
  store = std::make_unique<HeadlessStore>(recorder);
  installer_verifier = std::make_unique<HeadlessInstallerVerifier>(recorder);
  process_launcher = std::make_unique<HeadlessProcessLauncher>(recorder);
}

}  // namespace mirval::platform::headless
