/*
 * Lets a test drive the headless platform through one object. The constructor fills the base
 * Platform members with headless types. The typed accessors cast those members back, so a test can
 * both steer an implementation and read what it reports. The recorder is a member of the bundle
 * and is shared with every implementation that takes one. Passing the same InstanceBus to several
 * bundles decides which of them acquires the primary role.
 */
#pragma once

#include <memory>

// Every stand-in of the headless backend, so that a test reaches them all through the bundle.
#include "platform/headless/headless_appearance.h"
#include "platform/headless/headless_autostart.h"
#include "platform/headless/headless_clipboard.h"
#include "platform/headless/headless_data_protection.h"
#include "platform/headless/headless_deep_links.h"
#include "platform/headless/headless_dialogs.h"
#include "platform/headless/headless_downloads.h"
#include "platform/headless/headless_editing_commands.h"
#include "platform/headless/headless_environment.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/headless/headless_find_in_page.h"
#include "platform/headless/headless_global_shortcuts.h"
#include "platform/headless/headless_installer_verifier.h"
#include "platform/headless/headless_jump_list.h"
#include "platform/headless/headless_known_folders.h"
#include "platform/headless/headless_local_origin.h"
#include "platform/headless/headless_locale.h"
#include "platform/headless/headless_menus.h"
#include "platform/headless/headless_navigation_policy.h"
#include "platform/headless/headless_notices.h"
#include "platform/headless/headless_opener.h"
#include "platform/headless/headless_page_bridge.h"
#include "platform/headless/headless_process_identity.h"
#include "platform/headless/headless_random.h"
#include "platform/headless/headless_registry.h"
#include "platform/headless/headless_single_instance.h"
#include "platform/headless/headless_store.h"
#include "platform/headless/headless_toasts.h"
#include "platform/headless/headless_proxy_resolver.h"
#include "platform/headless/headless_trash.h"
#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_web_permissions.h"
#include "platform/headless/headless_web_view_events.h"
#include "platform/headless/headless_window_attention.h"
#include "platform/headless/headless_window_scale.h"
#include "platform/headless/headless_windows.h"
#include "platform/headless/recorder.h"
#include "platform/platform.h"

namespace mirval::platform::headless {

// The headless bundle with typed access for tests.
class HeadlessPlatform final : public Platform {
 public:
  // Each bundle gets a fresh bus by default, so it becomes primary on its own. If several bundles
  // are given one bus, only the first to acquire becomes primary, and the others turn secondary.
  explicit HeadlessPlatform(std::shared_ptr<InstanceBus> bus = std::make_shared<InstanceBus>());

  // Implementations hold a reference to this recorder rather than a copy, so whatever they record
  // or fail is decided here.
  Recorder recorder;

  // Each accessor static_casts a base member back to the type the constructor stored there and
  // dereferences it without a check. These casts only hold while the members keep the types the
  // constructor gave them.
  HeadlessEventLoop& loop() { return static_cast<HeadlessEventLoop&>(*event_loop); }
  // This is the same HeadlessWindows object that the constructor passed to the window-bound
  // implementations.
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
  // The trash derives its folder from this object's temporary folder.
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
  HeadlessProxyResolver& headless_proxy_resolver() {
    return static_cast<HeadlessProxyResolver&>(*proxy_resolver);
  }
};

}  // namespace mirval::platform::headless
