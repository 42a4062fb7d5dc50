/*
 * Carries out the named app actions that menus and window keys produce. dispatch_app_action first
 * resolves the target window: the given one, else "main". It then tries the action as an editing
 * command, as a zoom change, as a page address from a table, and finally against a fixed list of
 * other actions; an unmatched name does nothing. Zoom and theme changes update shared state, save
 * a small file in the app data folder and apply to the open windows. Several steps post work to
 * the UI event loop, and platform failures go to ignore_failure instead of being returned.
 */
#include "native/app_actions.h"

#include <cmath>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/number.h"
#include "common/runtime.h"
#include "common/text.h"
#include "common/url.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/app_paths.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "files/files_state.h"
#include "native/app_menu.h"
#include "native/native_hooks.h"
#include "native/native_state.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "webview/app_windows.h"
#include "webview/main_window.h"
#include "webview/page_recovery.h"
#include "webview/theme.h"
#include "webview/web_view_state.h"

namespace mirval::native {
namespace {

// A factor this close to a step counts as that step.
constexpr double STEP_TOLERANCE = 0.001;

// Maps an edit.* action name to the platform's editing command; any other name gives nullopt, so
// dispatch tries the next kind.
std::optional<platform::EditCommand> edit_command(std::string_view action) {
  using platform::EditCommand;
  if (action == "edit.undo") return EditCommand::Undo;
  if (action == "edit.redo") return EditCommand::Redo;
  if (action == "edit.cut") return EditCommand::Cut;
  if (action == "edit.copy") return EditCommand::Copy;
  if (action == "edit.paste") return EditCommand::Paste;
  if (action == "edit.select_all") return EditCommand::SelectAll;
  if (action == "edit.emoji") return EditCommand::InsertEmoji;
  return std::nullopt;
}

std::optional<ZoomChange> zoom_change(std::string_view action) {
  if (action == "view.zoom_in") return ZoomChange::In;
  if (action == "view.zoom_out") return ZoomChange::Out;
  if (action == "view.zoom_reset") return ZoomChange::Reset;
  return std::nullopt;
}

// Only the main window and windows labelled "win-..." follow zoom changes.
bool is_zoomed_window(std::string_view label) {
  return label == "main" || starts_with(label, "win-");
}

// Focuses the window, then runs the editing command from the UI queue: the command goes to the
// window's own web view, not to whatever window has the focus.
void send_edit_command(App& app, const std::string& label, platform::EditCommand command) {
  ignore_failure(app.platform().windows->focus(label), "the window was not focused for editing");
  // The label is captured by value because the command runs after this function has returned.
  app.platform().event_loop->post([&app, label, command] {
    ignore_failure(app.platform().editing->run(label, command), "the editing command was not run");
  });
}

void copy_context_link(App& app, const std::string& label) {
  // The held link is taken and cleared in one step under the lock, so a second copy does nothing
  // until a new link is stored.
  auto link = app.state<webview::WebViewState>()->context_link.with_lock(
      [](std::optional<std::string>& held) { return std::exchange(held, std::nullopt); });
  if (!link) return;
  // js_string quotes the link as a script string, and the && guard skips the call where the
  // clipboard API is absent.
  const std::string script =
      "navigator.clipboard&&navigator.clipboard.writeText(" + js_string(*link) + ")";
  ignore_failure(app.platform().windows->eval(label, script), "the link was not copied");
}

void toggle_fullscreen(App& app, const std::string& label) {
  auto& windows = *app.platform().windows;
  const auto current = windows.is_fullscreen(label);
  // If the current state cannot be read, full screen is switched on.
  ignore_failure(windows.set_fullscreen(label, current ? !*current : true),
                 "full screen was not toggled");
}

void close_window(App& app, const std::string& label) {
  auto& windows = *app.platform().windows;
  // The main window only goes away as closing it does: the program stays running.
  if (label == "main")
    webview::put_away_main_window(app);
  else
    ignore_failure(windows.close(label), "the window was not closed");
}

void open_new_window_thread(App& app, std::string url) {
  // fetch_add returns the old value, so the first window opened this way gets number 1.
  const std::uint32_t n = app.state<NativeState>()->window_seq.fetch_add(1) + 1;
  try {
    // The detached thread captures app by reference, so app must outlive it; the URL is moved into
    // it.
    std::thread([&app, url = std::move(url), n] {
      webview::open_new_window(app, url, n);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no window; the number stays used.
  }
}

// The open-files dialog for attachments, from the UI queue; the picked files go to the page.
void pick_attachments(App& app, const std::string& label) {
  app.platform().event_loop->post([&app, label] {
    // If the window is gone by the time the posted task runs, the dialog opens without a parent.
    const std::string parent = app.platform().windows->exists(label) ? label : std::string();
    auto paths = app.dialogs().open_files(parent, "", {});
    // A cancelled dialog yields no paths, and nothing is sent to the page.
    if (!paths.empty()) attach_picked_files(app, label, std::move(paths));
  });
}

}  // namespace

std::optional<std::string> resolve_action_window(App& app, const std::string& label) {
  auto& windows = *app.platform().windows;
  // Falls back to the main window when the given one no longer exists; with neither, the action is
  // dropped.
  if (windows.exists(label)) return label;
  if (windows.exists("main")) return std::string("main");
  return std::nullopt;
}

std::optional<ActionAddress> action_address(std::string_view web_origin,
                                            std::string_view help_origin, std::string_view action,
                                            std::string_view lang) {
  struct Row {
    std::string_view action;
    std::string_view first;
    std::string_view second;
    Destination destination;
  };
  // Each address is the web origin, then first, lang and second; for example, go.brain with lang
  // "en" gives "/panel/en/brain" after the origin.
  static constexpr Row ROWS[] = {
      {"file.new_chat", "/chat/", "/dashboard?new=1", Destination::Window},
      {"file.new_window", "/chat/", "/dashboard", Destination::NewWindow},
      {"go.chat", "/chat/", "/", Destination::Window},
      {"go.home", "/panel/", "/dashboard", Destination::Window},
      {"go.activity", "/panel/", "/activity", Destination::Window},
      {"go.brain", "/panel/", "/brain", Destination::Window},
      {"go.connectors", "/panel/", "/integrations", Destination::Window},
      {"go.billing", "/panel/", "/billing", Destination::Browser},
  };
  for (const Row& row : ROWS) {
    if (row.action != action) continue;
    return ActionAddress{std::string(web_origin) + std::string(row.first) + std::string(lang) +
                             std::string(row.second),
                         row.destination};
  }
  if (action == "help.center") {
    // The help site has no Brazilian pages of its own: they are the Portuguese ones with a flag.
    const std::string path = lang == "br" ? std::string("/pt?lang=br") : "/" + std::string(lang);
    return ActionAddress{std::string(help_origin) + path, Destination::Browser};
  }
  if (action == "help.report")
    return ActionAddress{std::string(help_origin) + "/contact", Destination::Browser};
  return std::nullopt;
}

void navigate_window(App& app, const std::string& label, std::string_view url) {
  platform::assert_ui_thread();
  auto& windows = *app.platform().windows;
  auto parsed = parse_url(url);
  // An unparsable URL or a missing window is ignored, and the window loads the parsed URL's href
  // rather than the raw text.
  if (!parsed || !windows.exists(label)) return;
  ignore_failure(windows.show(label), "the window was not shown");
  ignore_failure(windows.focus(label), "the window was not focused");
  ignore_failure(windows.navigate(label, parsed->href()), "the window did not go to the page");
}

std::size_t zoom_step_index(double factor) {
  for (std::size_t i = 0; i < ZOOM_STEPS.size(); ++i) {
    // Factors are matched within STEP_TOLERANCE, so a factor read back from text still finds its
    // step; a factor that matches no step is treated as the default step.
    if (std::fabs(ZOOM_STEPS[i] - factor) < STEP_TOLERANCE) return i;
  }
  return DEFAULT_ZOOM_STEP;
}

double next_zoom(double factor, ZoomChange change) {
  const std::size_t i = zoom_step_index(factor);
  switch (change) {
    case ZoomChange::In:
      // Clamping to the second-to-last index keeps In at the top: from the last step, min gives
      // size-2, and adding 1 returns the last step again.
      return ZOOM_STEPS[std::min<std::size_t>(i, ZOOM_STEPS.size() - 2) + 1];
    case ZoomChange::Out:
      // Out stops at the first step.
      return ZOOM_STEPS[i == 0 ? 0 : i - 1];
    case ZoomChange::Reset:
      break;
  }
  // Reset, and any change not handled above, gives the default step's factor.
  return ZOOM_STEPS[DEFAULT_ZOOM_STEP];
}

void change_zoom(App& app, ZoomChange change) {
  platform::assert_ui_thread();
  // The factor is read and replaced under one lock, so each change steps from the latest value;
  // the new value is returned for saving and applying.
  const double zoom =
      app.state<webview::WebViewState>()->zoom_factor.with_lock([change](double& factor) {
        factor = next_zoom(factor, change);
        return factor;
      });
  // Saved as decimal text in a file named "zoom" in the app data folder; the windows are updated
  // even when the save fails.
  ignore_failure(write_file_atomic(join_path(app_data_dir(app), "zoom"), format_decimal(zoom)),
                 "the zoom was not saved");
  auto& windows = *app.platform().windows;
  for (const std::string& label : windows.labels()) {
    if (is_zoomed_window(label))
      ignore_failure(windows.set_zoom(label, zoom), "a window's zoom was not changed");
  }
}

void toggle_theme(App& app) {
  platform::assert_ui_thread();
  auto stored = webview::stored_theme(app);
  // Without a stored theme, the system's current theme decides what counts as dark now.
  const bool dark_now =
      stored ? *stored == webview::Theme::Dark : webview::system_uses_dark_theme(app);
  const webview::Theme target = dark_now ? webview::Theme::Light : webview::Theme::Dark;
  ignore_failure(write_file_atomic(join_path(app_data_dir(app), "theme"),
                                   target == webview::Theme::Light ? "light" : "dark"),
                 "the theme was not saved");
  // Also stored atomically in the app context as a byte.
  app.context().theme_mode.store(webview::theme_byte(target));
  auto& windows = *app.platform().windows;
  // Unlike zoom, the theme is applied to every window label.
  for (const std::string& label : windows.labels())
    ignore_failure(windows.set_theme(label, webview::window_theme(target)),
                   "a window's theme was not changed");
  webview::set_app_dark_mode(app, target);
}

std::string about_text(const UiStrings& strings, std::string_view version, std::uint64_t build,
                       std::string_view website) {
  // Example: version "1.2.0" with build 42 gives "MIRVAL", then the version word, "1.2.0 (build
  // 42)", a blank line and the website.
  return "MIRVAL\n" + std::string(strings.version) + " " + std::string(version) + " (build " +
         format_unsigned(build) + ")\n\n" + std::string(website);
}

void show_about_dialog(App& app, const std::string& label) {
  const UiStrings& strings = ui_strings(app);
  platform::MessageSpec spec;
  spec.parent_label = label;
  spec.title = std::string(strings.about);
  spec.kind = platform::MessageKind::Info;
  const auto& identity = app.config().identity;
  spec.text = about_text(strings, identity.version, config::build_number(identity.semantic_version),
                         service_config(app).website);
  // The spec is copied into the posted task, so the dialog runs from the UI queue after this
  // function returns.
  app.platform().event_loop->post([&app, spec] { (void)app.dialogs().message(spec); });
}

void find_in_page(App& app, const std::string& label) {
  platform::assert_ui_thread();
  ignore_failure(app.platform().windows->focus(label), "the window was not focused for find");
  // As with editing commands, the find bar opens from the UI queue after the focus request.
  app.platform().event_loop->post([&app, label] {
    ignore_failure(app.platform().find_in_page->open(label), "the find bar was not opened");
  });
}

void spawn_update_check(App& app, const std::string& label) {
  // The check is handed to the runtime's spawn, so it does not run on the UI thread; the label is
  // copied for it.
  app.runtime().spawn([&app, label] { run_manual_update_check(app, label); });
}

void dispatch_app_action(App& app, const std::string& label, const std::string& action) {
  platform::assert_ui_thread();
  const auto resolved = resolve_action_window(app, label);
  if (!resolved) return;
  const std::string& window = *resolved;
  const std::string lang = ui_language(app);
  auto& platform = app.platform();

  // Edit and zoom actions are handled first; a zoom change applies to every zoomed window, not
  // only the resolved one.
  if (auto command = edit_command(action)) return send_edit_command(app, window, *command);
  if (auto change = zoom_change(action)) return change_zoom(app, *change);

  const auto& service = service_config(app);
  // Table actions end here; a Browser address goes to the platform's opener, and the window is
  // left alone.
  if (auto address = action_address(service.web_origin, service.help_origin, action, lang)) {
    switch (address->destination) {
      case Destination::Window:
        return navigate_window(app, window, address->url);
      case Destination::NewWindow:
        return open_new_window_thread(app, address->url);
      case Destination::Browser:
        ignore_failure(platform.opener->open_url(address->url),
                       "the address was not opened in the browser");
        return;
    }
  }

  if (action == "file.open") {
    // Without authorized folders, the open action does nothing.
    if (files::has_authorized_folders(app)) pick_attachments(app, window);
  } else if (action == "file.settings") {
    webview::open_settings_window(app);
  } else if (action == "file.close") {
    // Closing "main" puts the window away, while any other window is closed.
    close_window(app, window);
  } else if (action == "file.exit") {
    webview::exit_app(app, 0);
  } else if (action == "edit.find") {
    find_in_page(app, window);
  } else if (action == "edit.copy_link") {
    copy_context_link(app, window);
  } else if (action == "view.reload") {
    webview::reload_page(app, window);
  } else if (action == "view.fullscreen") {
    toggle_fullscreen(app, window);
  } else if (action == "view.theme") {
    toggle_theme(app);
  } else if (action == "go.back") {
    // Back and forward run history calls inside the page, so a page without history stays where it
    // is.
    ignore_failure(platform.windows->eval(window, "history.back()"), "the page did not go back");
  } else if (action == "go.forward") {
    ignore_failure(platform.windows->eval(window, "history.forward()"),
                   "the page did not go forward");
  } else if (action == "help.updates") {
    spawn_update_check(app, window);
  } else if (action == "help.about") {
    show_about_dialog(app, window);
  } else if (action == "menu.open") {
    build_app_menu(app, window);
  }
}

void on_window_key(App& app, const std::string& label, platform::WindowKey key) {
  // Each window key becomes the action that the matching menu item sends, so keys and menus take
  // one path.
  switch (key) {
    case platform::WindowKey::Menu:
      return dispatch_app_action(app, label, "menu.open");
    case platform::WindowKey::Reload:
      return dispatch_app_action(app, label, "view.reload");
    case platform::WindowKey::Close:
      return dispatch_app_action(app, label, "file.close");
    case platform::WindowKey::Quit:
      return dispatch_app_action(app, label, "file.exit");
  }
}

}  // namespace mirval::native
