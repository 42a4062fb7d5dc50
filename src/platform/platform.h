#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appearance.h"
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/data_protection.h"
#include "platform/deep_links.h"
#include "platform/dialogs.h"
#include "platform/downloads.h"
#include "platform/editing_commands.h"
#include "platform/environment.h"
#include "platform/event_loop.h"
#include "platform/find_in_page.h"
#include "platform/global_shortcuts.h"
#include "platform/installer_verifier.h"
#include "platform/jump_list.h"
#include "platform/known_folders.h"
#include "platform/local_origin.h"
#include "platform/locale_source.h"
#include "platform/menus.h"
#include "platform/navigation_policy.h"
#include "platform/notices.h"
#include "platform/opener.h"
#include "platform/page_bridge.h"
#include "platform/process_identity.h"
#include "platform/proxy_resolver.h"
#include "platform/random_source.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/store.h"
#include "platform/toasts.h"
#include "platform/trash.h"
#include "platform/tray.h"
#include "platform/web_permissions.h"
#include "platform/web_trust.h"
#include "platform/web_view_events.h"
#include "platform/window_attention.h"
#include "platform/window_scale.h"
#include "platform/windows.h"

namespace mirval::platform {

// One implementation of every interface. Start-up picks a backend once and passes this bundle
// down; no code above the layer asks which backend runs.
struct Platform {
  virtual ~Platform() = default;

  std::unique_ptr<EventLoop> event_loop;
  std::unique_ptr<Windows> windows;
  std::unique_ptr<NavigationPolicy> navigation;
  std::unique_ptr<WebViewEvents> web_view_events;
  std::unique_ptr<Downloads> downloads;
  std::unique_ptr<WebPermissions> web_permissions;
  std::unique_ptr<WebTrust> web_trust;
  std::unique_ptr<FindInPage> find_in_page;
  std::unique_ptr<EditingCommands> editing;
  std::unique_ptr<Appearance> appearance;
  std::unique_ptr<PageBridge> page_bridge;
  std::unique_ptr<LocalOrigin> local_origin;
  std::unique_ptr<Menus> menus;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<JumpList> jump_list;
  std::unique_ptr<Dialogs> dialogs;
  std::unique_ptr<Notices> notices;
  std::unique_ptr<Toasts> toasts;
  std::unique_ptr<WindowAttention> attention;
  std::unique_ptr<WindowScale> window_scale;
  std::unique_ptr<Clipboard> clipboard;
  std::unique_ptr<Opener> opener;
  std::unique_ptr<Trash> trash;
  std::unique_ptr<DeepLinks> deep_links;
  std::unique_ptr<Autostart> autostart;
  std::unique_ptr<GlobalShortcuts> global_shortcuts;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<Registry> registry;
  std::unique_ptr<ProcessIdentity> process_identity;
  std::unique_ptr<KnownFolders> known_folders;
  std::unique_ptr<RandomSource> random;
  std::unique_ptr<LocaleSource> locale;
  std::unique_ptr<Environment> environment;
  std::unique_ptr<DataProtection> data_protection;
  std::unique_ptr<Store> store;
  std::unique_ptr<InstallerVerifier> installer_verifier;
  std::unique_ptr<ProxyResolver> proxy_resolver;
};

// The GTK 3 / WebKitGTK backend; fails when no display can be opened. `app_id` names the
// backend's own per-user files (instance socket, web-view data, desktop entries), and
// `product_name` is the name the desktop shows; `icons`, square PNG pictures of the program's
// icon in the sizes it has, the picture the desktop shows for it; `package_name`, the system
// package that installs the program (none when empty); `web_extensions_dir`, the folder of the
// backend's web process extension, which carries the page bridge's messages (unset: the one
// installed or built beside the executable; empty: none, the bridge then uses the engine's
// script messages).
Result<std::unique_ptr<Platform>> make_gtk_platform(
    std::string_view app_id, std::string_view product_name, std::vector<std::string> icons = {},
    std::string_view package_name = {},
    std::optional<std::string> web_extensions_dir = std::nullopt);

}  // namespace mirval::platform
