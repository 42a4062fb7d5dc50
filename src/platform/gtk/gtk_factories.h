#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace mirval::platform::gtk {

class GtkEventLoop;
class GtkNotifier;
class GtkProgramEntry;
class GtkWebContext;
class GtkWindows;
class TrayBadge;
struct GtkIdentity;

// The services whose classes no other file of the backend needs to see.
std::unique_ptr<RandomSource> make_gtk_random();
std::unique_ptr<Environment> make_gtk_environment();
std::unique_ptr<KnownFolders> make_gtk_known_folders();
std::unique_ptr<LocaleSource> make_gtk_locale();
// `dpkg_root`: the package database that tells whether the program was installed as a package.
std::unique_ptr<ProcessIdentity> make_gtk_process_identity(GtkIdentity& identity,
                                                           std::string dpkg_root);
std::unique_ptr<Registry> make_gtk_registry(GtkIdentity& identity);
std::unique_ptr<Notices> make_gtk_notices(GtkNotifier& notifier);
std::unique_ptr<Toasts> make_gtk_toasts(GtkIdentity& identity, GtkNotifier& notifier);
std::unique_ptr<Clipboard> make_gtk_clipboard(GtkEventLoop& loop);
// The badge and attention of the windows, and the program's launcher entry.
std::unique_ptr<WindowAttention> make_gtk_window_attention(GtkWindows& windows, TrayBadge& badge,
                                                           const GtkIdentity& identity);
std::unique_ptr<WindowScale> make_gtk_window_scale(GtkWindows& windows);
std::unique_ptr<Opener> make_gtk_opener();
std::unique_ptr<DeepLinks> make_gtk_deep_links(GtkIdentity& identity);
// The link schemes and the jump list share the program's one desktop entry.
std::unique_ptr<DeepLinks> make_gtk_deep_links(std::shared_ptr<GtkProgramEntry> entry);
std::unique_ptr<JumpList> make_gtk_jump_list(std::shared_ptr<GtkProgramEntry> entry);
// `packaged` tells whether the program runs from its installed package (none: it does not).
std::unique_ptr<Autostart> make_gtk_autostart(GtkIdentity& identity,
                                              std::function<bool()> packaged = {});
std::unique_ptr<SingleInstance> make_gtk_single_instance(GtkIdentity& identity, GtkEventLoop& loop);
std::unique_ptr<GlobalShortcuts> make_gtk_global_shortcuts(GtkEventLoop& loop,
                                                           GtkIdentity& identity);
std::unique_ptr<Menus> make_gtk_menus(GtkWindows& windows);
std::unique_ptr<Tray> make_gtk_tray(GtkIdentity& identity, TrayBadge& badge);
std::unique_ptr<Dialogs> make_gtk_dialogs(GtkWindows& windows);
std::unique_ptr<Appearance> make_gtk_appearance();
std::unique_ptr<Downloads> make_gtk_downloads(GtkWindows& windows, GtkWebContext& context);
std::unique_ptr<Trash> make_gtk_trash();
std::unique_ptr<FindInPage> make_gtk_find_in_page(GtkWindows& windows);
std::unique_ptr<EditingCommands> make_gtk_editing_commands(GtkWindows& windows);
// The system's package manager through PackageKit; `package` names the program's own package.
std::unique_ptr<Store> make_gtk_store(std::string_view package);
std::unique_ptr<InstallerVerifier> make_gtk_installer_verifier();

}  // namespace mirval::platform::gtk
