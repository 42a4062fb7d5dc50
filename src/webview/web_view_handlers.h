#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/downloads.h"
#include "platform/menus.h"
#include "platform/web_view_events.h"

namespace mirval {
class App;
struct UiStrings;
}  // namespace mirval

namespace mirval::webview {

// The program's edit menu for one right click: Cut, Copy, Paste and Select all in a field (Cut
// and Copy only with a selection), Copy alone on a selection elsewhere; then Emoji in a field and
// Copy link on a link. Item ids are "am." and the app action. None when there is nothing to
// offer. Any thread.
std::optional<platform::Menu> edit_context_menu(const UiStrings& strings,
                                                const platform::ContextMenuRequest& request);

// Pops the edit menu up where the page was clicked, after noting the link and the window for the
// menu's actions. Nothing when the window is gone or the menu would be empty. UI thread.
void show_edit_context_menu(App& app, const platform::ContextMenuRequest& request);

// "offline" when the host could not be reached at all, "error" for the other failures; none when
// the failure leaves the page as it is: the server answered, the load was stopped, blocked or
// handed to a download, or it was a local page (the offline page included).
std::optional<std::string> offline_kind(const platform::LoadFailure& failure);

// The address of the offline page for a failed load of `url`.
std::string offline_page_url(std::string_view kind, std::string_view url);

// A main-frame load of the main or an extra window failed: shows the offline page in its place
// when `offline_kind` gives one. UI thread.
void on_load_failed(App& app, const platform::LoadFailure& failure);

// A download of the main or an extra window: asks where to save it (the proposed name in the
// proposed folder, modal to the window) and answers with the choice; no choice cancels it. The
// dialog runs from the UI queue, so the engine's callback returns first. UI thread.
void on_download_starting(App& app, const platform::DownloadRequest& request,
                          platform::DownloadDestination answer);

// An element of the page entered or left full screen: the whole window follows. UI thread.
void on_page_fullscreen(App& app, const std::string& label, bool fullscreen);

// Registers the handlers above with the platform. Once, at start-up.
void install_web_view_handlers(App& app);

}  // namespace mirval::webview
