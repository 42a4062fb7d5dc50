/*
 * Runs the per-conversation context menu in three steps that share NativeState.
 * show_conversation_menu, off the UI thread, checks the id, takes a new number from
 * conversation_calls, fetches the file links and posts build_conversation_menu. That step drops
 * the call if a newer one started, pops the menu up at the scaled page point and stores the call's
 * context in conversation_context. on_conversation_menu_choice matches a "<number>.<word>" choice
 * against that context, then tells the page directly, asks before deleting, or spawns a task whose
 * successful request posts a "conv-changed" page event.
 */
#include "native/conversation_menu.h"

#include <cmath>
#include <limits>
#include <utility>

#include "common/failure.h"
#include "common/number.h"
#include "common/runtime.h"
#include "common/text.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "native/app_actions.h"
#include "native/native_hooks.h"
#include "native/toasts.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/api_client.h"
#include "webview/main_window.h"
#include "webview/web_view_state.h"

namespace mirval::native {
namespace {

using platform::MenuEntry;

// Ids are at most 64 bytes of ASCII letters, digits, "-" and "_", so they are joined into request
// paths as they stand.
constexpr std::size_t MAX_ID_BYTES = 64;

bool is_id_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// For the id "abc-1" this is "/assistant/conversations/abc-1"; the tasks add "/files", "/share" or
// "/archive" to it.
std::string conversation_path(const ConversationMenuContext& context) {
  return "/assistant/conversations/" + context.conversation_id;
}

json conversation_event(std::string_view type, const std::string& id) {
  json event = json::object();
  event["type"] = type;
  event["id"] = id;
  return event;
}

// Gives {"type":"conv-changed","id":<id>,"action":<action>}, the page's notice that a menu action
// took effect.
json changed_event(const ConversationMenuContext& context, std::string_view action) {
  json event = conversation_event("conv-changed", context.conversation_id);
  event["action"] = action;
  return event;
}

// Page events go out from the UI thread, like every script the program runs in a page.
void post_window_event(App& app, const std::string& label, json detail) {
  // The label and event are copied into the task so they outlive the caller; the App is captured
  // by reference and must outlive the queued task.
  app.platform().event_loop->post([&app, label, detail = std::move(detail)] {
    webview::dispatch_window_event(app, label, detail);
  });
}

// Sends the request; a 2xx reply tells the page.
void request_then_tell(App& app, const ConversationMenuContext& context, std::string_view method,
                       const std::string& path, const std::optional<json>& body,
                       std::string_view action) {
  // A failed request tells the page nothing, so the page keeps showing the old state.
  if (!remote::api_request(app, method, path, body)) return;
  post_window_event(app, context.window_label, changed_event(context, action));
}

template <typename Task>
void spawn_task(App& app, ConversationMenuContext context, Task task) {
  // The context is moved into the task, and the task runs on the runtime, so the request is made
  // off the UI thread.
  app.runtime().spawn([&app, context = std::move(context), task]() mutable { task(app, context); });
}

void ask_before_delete(App& app, ConversationMenuContext context) {
  app.platform().event_loop->post([&app, context = std::move(context)]() mutable {
    const std::string parent =
        app.platform().windows->exists(context.window_label) ? context.window_label : "";
    // The box is parented to the menu's window only while that window is still open; otherwise an
    // empty label is passed.
    auto spec = delete_confirmation(ui_strings(app), ui_language(app), parent);
    // The first button is the Delete button; Cancel and a dismissed box leave everything.
    const auto answer = app.dialogs().message(spec);
    if (answer && *answer == 0) spawn_task(app, std::move(context), delete_conversation_task);
  });
}

void choose_file(App& app, const ConversationMenuContext& context, std::string_view rest) {
  const auto position = parse_file_position(rest);
  // An unparsable or out-of-range position is ignored; "+2" and "2" both pick the third link.
  if (!position || *position >= context.file_links.size()) return;
  FileLink link = context.file_links[*position];
  app.runtime().spawn([&app, link = std::move(link)]() mutable { open_file_link(app, link); });
}

}  // namespace

bool is_valid_conversation_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_ID_BYTES) return false;
  for (char c : id) {
    if (!is_id_byte(c)) return false;
  }
  return true;
}

// For menu 7 and "pin" the id is "cm.7.pin"; on_menu_event strips "cm." and passes the rest to the
// choice handler.
std::string cm_item_id(std::uint64_t menu, std::string_view word) {
  return "cm." + format_unsigned(menu) + "." + std::string(word);
}

MenuEntry cm_item(std::uint64_t menu, std::string_view word, std::string_view label) {
  return MenuEntry::item(cm_item_id(menu, word), std::string(label));
}

platform::Menu conversation_menu_model(const UiStrings& s, std::uint64_t menu, bool pinned,
                                       bool shared, const std::vector<FileLink>& links) {
  std::vector<MenuEntry> files;
  // File items are named "file.<position>" so that a choice maps back to an index into the
  // context's file_links.
  for (std::size_t i = 0; i < links.size(); ++i)
    files.push_back(cm_item(menu, "file." + format_unsigned(i), links[i].name));
  // With no links the submenu gets one disabled placeholder; its word "none" matches no branch of
  // the choice handler.
  if (files.empty())
    files.push_back(MenuEntry::item(cm_item_id(menu, "none"), std::string(s.no_files), false));

  MenuEntry find = cm_item(menu, "find", s.find_in_chat);
  find.accelerator = "CmdOrCtrl+F";
  platform::Menu model;
  // Only one of share or unshare, and one of pin or unpin, is shown, chosen by the conversation's
  // current state.
  model.entries = {
      shared ? cm_item(menu, "unshare", s.stop_sharing) : cm_item(menu, "share", s.share),
      pinned ? cm_item(menu, "unpin", s.unpin) : cm_item(menu, "pin", s.pin),
      cm_item(menu, "rename", s.rename),
      cm_item(menu, "project", s.move_to_project),
      MenuEntry::separator(),
      MenuEntry::submenu(std::string(s.files), std::move(files)),
      std::move(find),
      MenuEntry::separator(),
      cm_item(menu, "archive", s.archive),
      cm_item(menu, "delete", s.delete_),
  };
  return model;
}

std::vector<FileLink> read_file_links(std::string_view web_host, const std::optional<json>& reply) {
  std::vector<FileLink> links;
  if (!reply || !reply->is_object()) return links;
  auto files = reply->find("files");
  if (files == reply->end() || !files->is_array()) return links;
  for (const json& item : *files) {
    // At most MAX_FILE_LINKS links are kept; items that read_file_link rejects are skipped without
    // counting toward that limit.
    if (links.size() == MAX_FILE_LINKS) break;
    if (auto link = read_file_link(web_host, item)) links.push_back(std::move(*link));
  }
  return links;
}

std::int32_t popup_coordinate(double css, double scale, double zoom) {
  // CSS pixels times the screen scale and page zoom, rounded: 100 at scale 1.5 and zoom 1.1 gives
  // 165. NaN becomes 0, and anything beyond the int32 range, infinities included, is clamped to
  // its ends.
  const double value = std::round(css * scale * zoom);
  if (std::isnan(value)) return 0;
  constexpr double LOW = std::numeric_limits<std::int32_t>::min();
  constexpr double HIGH = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, LOW, HIGH));
}

std::optional<std::uint64_t> parse_file_position(std::string_view rest) {
  if (starts_with(rest, "+")) rest.remove_prefix(1);
  return parse_unsigned(rest);
}

bool is_share_url(std::string_view web_origin, const json& url) {
  if (!url.is_string()) return false;
  // The URL must be a string starting with the web origin followed by "/share/"; anything else is
  // refused.
  return starts_with(url.get_ref<const std::string&>(), std::string(web_origin) + "/share/");
}

std::string_view cancel_label(std::string_view ui_language) {
  return texts_for_language(MESSAGE_TEXTS_LANGUAGES, ui_language).cancel;
}

platform::MessageSpec delete_confirmation(const UiStrings& strings, std::string_view ui_language,
                                          std::string parent_label) {
  platform::MessageSpec spec;
  spec.parent_label = std::move(parent_label);
  spec.title = "MIRVAL";
  spec.text = std::string(strings.delete_confirm);
  spec.kind = platform::MessageKind::Warning;
  spec.buttons = {std::string(strings.delete_), std::string(cancel_label(ui_language))};
  return spec;
}

Result<json> show_conversation_menu(App& app, const std::string& window, const std::string& id,
                                    bool pinned, bool shared, double x, double y) {
  // A bad id is refused before the counter moves, so it cannot cancel a pending menu.
  if (!is_valid_conversation_id(id)) return Error("bad id");
  auto native = app.state<NativeState>();
  // fetch_add returns the value before the increment, so each call gets a number one past the last
  // one handed out.
  const std::uint64_t menu = native->conversation_calls.fetch_add(1) + 1;

  ConversationMenuContext context;
  context.menu = menu;
  context.window_label = window;
  context.conversation_id = id;
  // A failed or malformed reply gives no links, and the menu then shows the no-files placeholder.
  const auto reply = remote::api_request(app, "GET", conversation_path(context) + "/files");
  context.file_links = read_file_links(service_addresses(app).web_host, reply);

  // A newer call has started while the files were on their way: its menu is the one to show.
  if (native->conversation_calls.load() != menu) return json(nullptr);
  app.platform().event_loop->post(
      [&app, context = std::move(context), pinned, shared, x, y]() mutable {
        build_conversation_menu(app, std::move(context), pinned, shared, x, y);
      });
  return json(nullptr);
}

void build_conversation_menu(App& app, ConversationMenuContext context, bool pinned, bool shared,
                             double x, double y) {
  platform::assert_ui_thread();
  auto& platform = app.platform();
  auto native = app.state<NativeState>();
  // Checked again here, because a newer call can start between the post and this task running.
  if (native->conversation_calls.load() != context.menu) return;
  const std::string label = context.window_label;
  if (!platform.windows->exists(label)) return;

  // Without a window-scale service, or when it gives no value, the scale is 1.
  const double scale =
      platform.window_scale ? platform.window_scale->popup_scale(label).value_or(1.0) : 1.0;
  const double zoom = app.state<webview::WebViewState>()->zoom_factor.get();
  const platform::Menu menu =
      conversation_menu_model(ui_strings(app), context.menu, pinned, shared, context.file_links);
  if (!platform.menus->create(menu)) return;
  // The context is stored only once the menu exists, and it replaces the previous one; choices are
  // matched against it.
  native->conversation_context.set(std::move(context));
  ignore_failure(platform.menus->popup(label, menu, popup_coordinate(x, scale, zoom),
                                       popup_coordinate(y, scale, zoom)),
                 "the conversation menu was not shown");
}

void on_conversation_menu_choice(App& app, std::string_view choice) {
  platform::assert_ui_thread();
  // For "7.pin" the menu is 7 and the word is "pin"; a choice with no dot is dropped.
  const auto dot = choice.find('.');
  if (dot == std::string_view::npos) return;
  const auto menu = parse_unsigned(choice.substr(0, dot));
  const std::string_view word = choice.substr(dot + 1);
  auto context = app.state<NativeState>()->conversation_context.get();
  // A choice made in any other menu than the one the context belongs to is dropped, so it can
  // never act on another conversation.
  if (!menu || !context || context->menu != *menu) return;

  if (word == "pin" || word == "unpin") {
    const bool pinned = word == "pin";
    spawn_task(app, std::move(*context),
               [pinned](App& a, const ConversationMenuContext& c) { pin_task(a, c, pinned); });
  } else if (word == "share") {
    spawn_task(app, std::move(*context), share_task);
  } else if (word == "unshare") {
    spawn_task(app, std::move(*context), unshare_task);
  } else if (word == "archive") {
    spawn_task(app, std::move(*context), archive_task);
  } else if (word == "rename") {
    // The page does the renaming and the moving to a project, so these send it an event only,
    // directly, since this is the UI thread.
    webview::dispatch_window_event(app, context->window_label,
                                   conversation_event("conv-rename", context->conversation_id));
  } else if (word == "project") {
    webview::dispatch_window_event(app, context->window_label,
                                   conversation_event("conv-project", context->conversation_id));
  } else if (word == "find") {
    if (app.platform().windows->exists(context->window_label))
      find_in_page(app, context->window_label);
  } else if (word == "delete") {
    // Only Delete asks for confirmation; its request is made only after the answer.
    ask_before_delete(app, std::move(*context));
  } else if (starts_with(word, "file.")) {
    choose_file(app, *context, word.substr(5));
  }
}

void pin_task(App& app, const ConversationMenuContext& context, bool pinned) {
  // Sends {"pinned":true} or false; the page is told "pinned" or "unpinned".
  request_then_tell(app, context, "PATCH", conversation_path(context), json{{"pinned", pinned}},
                    pinned ? "pinned" : "unpinned");
}

void archive_task(App& app, const ConversationMenuContext& context) {
  request_then_tell(app, context, "POST", conversation_path(context) + "/archive",
                    json{{"archived", true}}, "archived");
}

void unshare_task(App& app, const ConversationMenuContext& context) {
  request_then_tell(app, context, "DELETE", conversation_path(context) + "/share", std::nullopt,
                    "unshared");
}

void delete_conversation_task(App& app, const ConversationMenuContext& context) {
  request_then_tell(app, context, "DELETE", conversation_path(context), std::nullopt, "deleted");
}

void share_task(App& app, const ConversationMenuContext& context) {
  const auto reply =
      remote::api_request(app, "POST", conversation_path(context) + "/share", std::nullopt);
  // The reply must be an object whose "url" passes is_share_url before anything is copied or
  // shown.
  if (!reply || !reply->is_object()) return;
  auto url = reply->find("url");
  if (url == reply->end() || !is_share_url(service_config(app).web_origin, *url)) return;
  const std::string link = url->get<std::string>();

  json event = changed_event(context, "shared");
  event["url"] = link;
  // On the UI thread the link goes to the clipboard when there is one, then a toast shows it, then
  // the page gets a "shared" event carrying the URL.
  app.platform().event_loop->post([&app, label = context.window_label, link, event] {
    if (auto* clipboard = app.platform().clipboard.get())
      ignore_failure(clipboard->set_text(link), "the shared link was not copied");
    ignore_failure(show_toast(app, "MIRVAL", std::string(ui_strings(app).link_copied) + ": " + link,
                              std::nullopt),
                   "the shared link's toast was not shown");
    webview::dispatch_window_event(app, label, event);
  });
}

}  // namespace mirval::native
