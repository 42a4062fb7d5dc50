/*
 * Builds the GTK backend's Platform. make_gtk_platform takes the launch token, opens the display
 * and settles the web extensions folder, then constructs GtkPlatform, whose constructor fills
 * every service field in an order where each service comes after the parts it borrows. The event
 * loop, identity, notifier, web context and windows are shared by reference. The destructor resets
 * the borrowers first, so no service outlives something it points into.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_data_protection.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_local_origin.h"
#include "platform/gtk/gtk_navigation_policy.h"
#include "platform/gtk/gtk_notifier.h"
#include "platform/gtk/gtk_package_owner.h"
#include "platform/gtk/gtk_page_bridge.h"
#include "platform/gtk/gtk_program_entry.h"
#include "platform/gtk/gtk_tray_badge.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/gtk_web_permissions.h"
#include "platform/gtk/gtk_web_trust.h"
#include "platform/gtk/gtk_web_view_events.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/platform.h"

namespace mirval::platform {
namespace gtk {
namespace {

// The bundle, with the backend's own shared parts. They are made in dependency order and taken
// apart in the reverse one, since several services borrow others.
class GtkPlatform final : public Platform {
 public:
  GtkPlatform(std::string_view app_id, std::string_view product_name,
              std::vector<std::string> icons, std::string_view package_name,
              const std::string& web_extensions_dir) {
    m_identity.app_id = std::string(app_id);
    m_identity.product_name = std::string(product_name);
    m_identity.package_name = std::string(package_name);
    m_identity.icons = std::move(icons);
    m_identity.desktop_id.set(std::string(app_id));

    // m_loop is a non-owning pointer kept beside the owning event_loop field, for the many
    // services given the loop by reference.
    auto loop = std::make_unique<GtkEventLoop>();
    m_loop = loop.get();
    event_loop = std::move(loop);
    random = make_gtk_random();
    environment = make_gtk_environment();
    known_folders = make_gtk_known_folders();
    locale = make_gtk_locale();
    process_identity = make_gtk_process_identity(m_identity, std::string(DPKG_DATABASE));
    registry = make_gtk_registry(m_identity);
    m_notifier = std::make_unique<GtkNotifier>(m_identity, *m_loop);
    notices = make_gtk_notices(*m_notifier);
    toasts = make_gtk_toasts(m_identity, *m_notifier);
    clipboard = make_gtk_clipboard(*m_loop);
    opener = make_gtk_opener();
    trash = make_gtk_trash();
    // The lambda asks process_identity at each call rather than once, so program entry and
    // autostart see its answer through that service.
    auto packaged = [identity = process_identity.get()] { return identity->is_packaged(); };
    // One program entry shared by deep links and the jump list.
    auto program_entry = std::make_shared<GtkProgramEntry>(m_identity, packaged);
    deep_links = make_gtk_deep_links(program_entry);
    jump_list = make_gtk_jump_list(program_entry);
    autostart = make_gtk_autostart(m_identity, packaged);
    single_instance = make_gtk_single_instance(m_identity, *m_loop);
    global_shortcuts = make_gtk_global_shortcuts(*m_loop, m_identity);
    appearance = make_gtk_appearance();
    store = make_gtk_store(m_identity.package_name);
    installer_verifier = make_gtk_installer_verifier();
    // With no default key path, an empty path is passed.
    data_protection = std::make_unique<GtkDataProtection>(
        default_data_protection_key_path().value_or(""), m_identity.app_id);

    // The web parts are made as locals because GtkWebTrust and GtkWindows take references to them;
    // moving a unique_ptr into its field keeps the object's address, so those references stay
    // valid.
    auto origin = std::make_unique<GtkLocalOrigin>();
    auto bridge = std::make_unique<GtkPageBridge>(*m_loop);
    auto nav = std::make_unique<GtkNavigationPolicy>();
    auto events = std::make_unique<GtkWebViewEvents>();
    auto permissions = std::make_unique<GtkWebPermissions>();
    m_context = std::make_unique<GtkWebContext>(m_identity.app_id, *origin, web_extensions_dir);
    auto trust = std::make_unique<GtkWebTrust>(*m_context);
    auto app_windows = std::make_unique<GtkWindows>(
        *m_loop, *m_context, GtkWebHooks{*bridge, *nav, *events, *permissions, *trust}, *random);
    // The reference to the windows is taken before app_windows is moved away, for the services
    // that follow.
    GtkWindows& w = *app_windows;
    local_origin = std::move(origin);
    page_bridge = std::move(bridge);
    navigation = std::move(nav);
    web_view_events = std::move(events);
    web_permissions = std::move(permissions);
    web_trust = std::move(trust);
    windows = std::move(app_windows);
    downloads = make_gtk_downloads(w, *m_context);
    find_in_page = make_gtk_find_in_page(w);
    editing = make_gtk_editing_commands(w);
    menus = make_gtk_menus(w);
    dialogs = make_gtk_dialogs(w);
    // m_badge is shared by window attention and the tray.
    attention = make_gtk_window_attention(w, m_badge, m_identity);
    window_scale = make_gtk_window_scale(w);
    tray = make_gtk_tray(m_identity, m_badge);
    // The launcher's token is for the first window, which setup shows; it lapses after setup.
    lend_activation(*m_loop, launch_token(), [] {});
  }

  // Reset in reverse dependency order: the services that borrow the windows go first, then the
  // windows, then the web hooks and context they hold.
  ~GtkPlatform() override {
    window_scale.reset();
    attention.reset();
    tray.reset();
    dialogs.reset();
    menus.reset();
    editing.reset();
    find_in_page.reset();
    downloads.reset();
    windows.reset();
    web_trust.reset();
    // The context goes after web trust and the windows, which both hold references to it.
    m_context.reset();
    web_permissions.reset();
    web_view_events.reset();
    navigation.reset();
    page_bridge.reset();
    local_origin.reset();
    global_shortcuts.reset();
    single_instance.reset();
    toasts.reset();
    notices.reset();
    // The notifier goes after notices and toasts, which were made from it.
    m_notifier.reset();
  }

 private:
  // These members outlive every reset in the destructor body, so services that borrowed the
  // identity or badge never see them gone.
  GtkIdentity m_identity;
  TrayBadge m_badge;
  GtkEventLoop* m_loop = nullptr;
  std::unique_ptr<GtkNotifier> m_notifier;
  std::unique_ptr<GtkWebContext> m_context;
};

}  // namespace
}  // namespace gtk

Result<std::unique_ptr<Platform>> make_gtk_platform(std::string_view app_id,
                                                    std::string_view product_name,
                                                    std::vector<std::string> icons,
                                                    std::string_view package_name,
                                                    std::optional<std::string> web_extensions_dir) {
  gtk::take_launch_token();
  // Without a display there is no platform; the error is returned before any service exists.
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open display");
  if (!web_extensions_dir) {
    auto executable = gtk::self_executable();
    // If the executable cannot be found, the folder is an empty string.
    web_extensions_dir = executable ? gtk::web_extensions_dir_beside(*executable) : std::string();
  }
  return std::unique_ptr<Platform>(std::make_unique<gtk::GtkPlatform>(
      app_id, product_name, std::move(icons), package_name, *web_extensions_dir));
}

}  // namespace mirval::platform
