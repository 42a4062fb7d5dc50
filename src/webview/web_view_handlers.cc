/*
 * Handles the web view events other than navigation. These are the right-click edit menu, failed
 * loads replaced by the local offline page, downloads answered through a save dialog, and page
 * full screen mirrored on the window. install_web_view_handlers registers them all. The context
 * menu and the download dialog run from the event loop after the engine callback returns, while
 * load failures and full screen are handled inside the callback. show_edit_context_menu stores the
 * link and window in WebViewState before the popup, for the menu actions to read.
 */
#include "webview/web_view_handlers.h"

#include "common/failure.h"
#include "common/percent_encoding.h"
#include "config/service_config.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/web_view_state.h"

namespace mirval::webview {
namespace {

platform::MenuEntry action_item(std::string_view action, std::string_view label, bool enabled,
                                std::string_view accelerator) {
  // Example: action "edit.copy" gives the id "am.edit.copy".
  return platform::MenuEntry::item("am." + std::string(action), std::string(label), enabled,
                                   std::string(accelerator));
}

// The last path component and the folder before it ("" and none when there is none).
std::pair<std::string, std::optional<std::string>> split_path(const std::string& path) {
  // Example: "/home/u/a.pdf" gives ("a.pdf", "/home/u"), "/a.pdf" gives ("a.pdf", "/"), and
  // "a.pdf" or "" gives the name alone and no folder.
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {path, std::nullopt};
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return {path.substr(slash + 1), std::move(folder)};
}

}  // namespace

std::optional<platform::Menu> edit_context_menu(const UiStrings& strings,
                                                const platform::ContextMenuRequest& request) {
  std::vector<platform::MenuEntry> group_a;
  // In a field, Paste and Select all are always enabled, while Cut and Copy need a selection.
  if (request.is_editable) {
    group_a.push_back(action_item("edit.cut", strings.cut, request.has_selection, "CmdOrCtrl+X"));
    group_a.push_back(action_item("edit.copy", strings.copy, request.has_selection, "CmdOrCtrl+C"));
    group_a.push_back(action_item("edit.paste", strings.paste, true, "CmdOrCtrl+V"));
    group_a.push_back(action_item("edit.select_all", strings.select_all, true, "CmdOrCtrl+A"));
  } else if (request.has_selection) {
    group_a.push_back(action_item("edit.copy", strings.copy, true, "CmdOrCtrl+C"));
  }
  std::vector<platform::MenuEntry> group_b;
  if (request.is_editable) {
    // The same word in every language.
    group_b.push_back(action_item("edit.emoji", "Emoji", true, ""));
  }
  if (request.link) group_b.push_back(action_item("edit.copy_link", strings.copy_link, true, ""));
  // Returning none keeps an empty menu from popping up.
  if (group_a.empty() && group_b.empty()) return std::nullopt;

  platform::Menu menu;
  menu.entries = std::move(group_a);
  // The separator goes only between two non-empty groups. For example, a link outside a field
  // gives Copy link alone, while a field with a link gives four items, a separator, Emoji and Copy
  // link.
  if (!menu.entries.empty() && !group_b.empty())
    menu.entries.push_back(platform::MenuEntry::separator());
  for (auto& entry : group_b) menu.entries.push_back(std::move(entry));
  return menu;
}

void show_edit_context_menu(App& app, const platform::ContextMenuRequest& request) {
  platform::assert_ui_thread();
  auto& platform = app.platform();
  if (!platform.windows->exists(request.window_label)) return;
  auto menu = edit_context_menu(ui_strings(app), request);
  if (!menu) return;
  // These are stored before the popup, because the menu's actions read them. Without WebViewState
  // the menu is still shown.
  if (auto state = app.try_state<WebViewState>()) {
    state->context_link.set(request.link);
    state->menu_window.set(request.window_label);
  }
  // If the platform cannot create the menu, nothing is shown and nothing is reported.
  if (!platform.menus->create(*menu)) return;
  ignore_failure(platform.menus->popup(request.window_label, *menu, request.x, request.y),
                 "the edit menu was not shown");
}

std::optional<std::string> offline_kind(const platform::LoadFailure& failure) {
  using platform::LoadError;
  // Any HTTP status means the server answered, so its own page stays.
  if (failure.http_status > 0) return std::nullopt;
  switch (failure.error) {
    case LoadError::Cancelled:
    case LoadError::InterruptedByPolicy:
    case LoadError::ConnectionAborted:
      return std::nullopt;
    default:
      break;
  }
  // A failure on a local page, the offline page included, never leads to the offline page.
  if (failure.url.find(config::LOCAL_HOST) != std::string::npos) return std::nullopt;
  // Every error not listed here gives "error".
  switch (failure.error) {
    case LoadError::ServerUnreachable:
    case LoadError::Timeout:
    case LoadError::ConnectionReset:
    case LoadError::Disconnected:
    case LoadError::CannotConnect:
    case LoadError::HostNameNotResolved:
      return std::string("offline");
    default:
      return std::string("error");
  }
}

std::string offline_page_url(std::string_view kind, std::string_view url) {
  return config::local_page_url("offline.html") + "?k=" + std::string(kind) +
         "&u=" + utf8_percent_encode(url, PercentEncodeSet::AllButUnreserved);
}

void on_load_failed(App& app, const platform::LoadFailure& failure) {
  platform::assert_ui_thread();
  auto kind = offline_kind(failure);
  if (!kind) return;
  // The failed page is replaced in the same window, not opened in a new one.
  ignore_failure(
      app.platform().windows->navigate(failure.window_label, offline_page_url(*kind, failure.url)),
      "the offline page was not shown");
}

void on_download_starting(App& app, const platform::DownloadRequest& request,
                          platform::DownloadDestination answer) {
  platform::assert_ui_thread();
  auto [name, folder] = split_path(request.proposed_path);
  platform::SaveDialogSpec spec;
  spec.suggested_name = std::move(name);
  spec.start_folder = std::move(folder);
  std::string label = request.window_label;
  // answer is moved into the task and called there exactly once, with the choice or none.
  app.platform().event_loop->post([&app, spec, label, answer = std::move(answer)]() mutable {
    if (app.platform().windows->exists(label)) spec.parent_label = label;
    auto chosen = app.dialogs().save_file(spec);
    // An empty chosen path counts as no choice, which cancels the download.
    if (chosen && chosen->empty()) chosen.reset();
    answer(std::move(chosen));
  });
}

void on_page_fullscreen(App& app, const std::string& label, bool fullscreen) {
  platform::assert_ui_thread();
  ignore_failure(app.platform().windows->set_fullscreen(label, fullscreen),
                 "full screen was not set as the page asked");
}

void install_web_view_handlers(App& app) {
  auto& platform = app.platform();
  platform.web_view_events->on_context_menu([&app](const platform::ContextMenuRequest& request) {
    // The menu pops up after the engine's callback has returned.
    app.platform().event_loop->post([&app, request] { show_edit_context_menu(app, request); });
  });
  platform.web_view_events->on_load_failed(
      [&app](const platform::LoadFailure& failure) { on_load_failed(app, failure); });
  platform.web_view_events->on_page_fullscreen([&app](const std::string& label, bool fullscreen) {
    on_page_fullscreen(app, label, fullscreen);
  });
  platform.downloads->on_download(
      [&app](const platform::DownloadRequest& request, platform::DownloadDestination answer) {
        on_download_starting(app, request, std::move(answer));
      });
}

}  // namespace mirval::webview
