/*
 * Builds every headless implementation of the platform bundle and hands most of them the bundle's
 * own recorder, so all their calls go to one place. Construction order matters. Navigation comes
 * before windows, and windows comes before the six implementations that take a reference to it.
 * Known folders come before the trash. The event loop comes before the single-instance
 * implementation, which also takes the shared bus.
 */
#include "platform/headless/headless_platform.h"

#include "platform/headless/headless_web_trust.h"

namespace mirval::platform::headless {

HeadlessPlatform::HeadlessPlatform(std::shared_ptr<InstanceBus> bus) {
  event_loop = std::make_unique<HeadlessEventLoop>(recorder);
  navigation = std::make_unique<HeadlessNavigationPolicy>(recorder);
  // The cast holds because navigation was created as a HeadlessNavigationPolicy on the line above.
  auto built_windows = std::make_unique<HeadlessWindows>(
      recorder, static_cast<HeadlessNavigationPolicy&>(*navigation));
  // A typed reference is taken before ownership moves into the base member, so the later
  // implementations get a HeadlessWindows without a cast.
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
  single_instance = std::make_unique<HeadlessSingleInstance>(recorder, *event_loop, std::move(bus));
  registry = std::make_unique<HeadlessRegistry>(recorder);
  process_identity = std::make_unique<HeadlessProcessIdentity>(recorder);
  known_folders = std::make_unique<HeadlessKnownFolders>();
  // The trash keeps a reference to known_folders, so known_folders must already be built here.
  trash = std::make_unique<HeadlessTrash>(recorder, *known_folders);
  random = std::make_unique<HeadlessRandom>(recorder);
  locale = std::make_unique<HeadlessLocale>();
  environment = std::make_unique<HeadlessEnvironment>();
  data_protection = std::make_unique<HeadlessDataProtection>(recorder);
  store = std::make_unique<HeadlessStore>(recorder);
  installer_verifier = std::make_unique<HeadlessInstallerVerifier>(recorder);
  proxy_resolver = std::make_unique<HeadlessProxyResolver>(recorder);
}

}  // namespace mirval::platform::headless
