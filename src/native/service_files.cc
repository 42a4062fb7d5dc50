/*
 * Handles the file links of conversations. It picks valid links out of service replies, downloads
 * a link into a private folder under the local app data and opens it, and saves a link to a path
 * the person picks, reporting the outcome in a toast. The save flow starts in file_save_as on the
 * UI thread and goes through the queued dialog to on_save_as_chosen. That function spawns the
 * download on the runtime. install_service_file_hooks puts the opener and the attachment delivery
 * into the shared hooks.
 */
#include "native/service_files.h"

#include "common/failure.h"
#include "common/file_io.h"
#include "common/runtime.h"
#include "common/text.h"
#include "common/url.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "native/attachments.h"
#include "native/native_state.h"
#include "native/toasts.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/downloads.h"
#include "remote/http_client.h"
#include "remote/remote_state.h"
#include "webview/navigation_policy.h"
#include "webview/service_file_urls.h"

namespace mirval::native {
namespace {

constexpr std::string_view FILES_DIR = "files";

}  // namespace

std::optional<FileLink> read_file_link(std::string_view web_host, const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto kind = item.find("kind");
  // Items of kind "game" are left out even when their link is valid. An item with no kind, or a
  // kind that is not a string, is still checked.
  if (kind != item.end() && kind->is_string() && kind->get_ref<const std::string&>() == "game")
    return std::nullopt;
  auto name = item.find("name");
  auto link = item.find("url");
  if (name == item.end() || !name->is_string() || link == item.end() || !link->is_string())
    return std::nullopt;
  const auto& text = link->get_ref<const std::string&>();
  auto parsed = parse_url(text);
  // A link that does not parse, or is not a file URL of the web host, is dropped. The text as
  // received, not the parsed form, is kept in the FileLink.
  if (!parsed || !webview::is_service_file_url(web_host, *parsed)) return std::nullopt;
  return FileLink{name->get<std::string>(), text};
}

std::optional<FileLink> read_file_link(App& app, const json& item) {
  return read_file_link(service_addresses(app).web_host, item);
}

Result<void> open_file_link(App& app, std::string_view text) {
  const Url url = TRY(parse_url(text));
  if (!webview::is_service_file_url(app, url)) return Error("not a file link");
  auto bytes = remote::download_bytes(app, url);
  if (!bytes) return Error("download failed");
  auto local = app.platform().known_folders->local_app_data();
  if (!local) return Error("the local data folder is unknown");
  const std::string dir = join_path(join_path(*local, app.config().identity.identifier), FILES_DIR);
  TRY(create_private_dirs(dir));
  // The name holds no "/" and never starts with ".", so it stays inside the folder; the new
  // copy is renamed over an older one (or a link of that name), never written through it.
  const std::string path = join_path(dir, webview::file_name_from_url(url));
  TRY(write_file_atomic(path, *bytes));
  // The opener gets the path of the fresh copy, and its result is this function's result.
  return app.platform().opener->open_path(path);
}

void open_file_link_task(App& app, FileLink link) {
  ignore_failure(open_file_link(app, link.url), "the file link was not opened");
}

Result<json> file_save_as(App& app, const std::string& window, std::string_view url) {
  platform::assert_ui_thread();
  const Url parsed = TRY(parse_url(url));
  if (!webview::is_service_file_url(app, parsed)) return Error("not a file link");
  // The dialog is queued; the page hears of the outcome only through the toast.
  webview::save_link_as(app, window, parsed.href());
  return json(nullptr);
}

void on_save_as_chosen(App& app, const Url& url, std::optional<std::string> path) {
  // An absent or empty path ends here, with no download and no toast.
  if (!path || path->empty()) return;
  app.runtime().spawn(
      [&app, url, path = std::move(*path)] { download_to_path_task(app, url, path); });
}

void download_to_path_task(App& app, const Url& url, const std::string& path) {
  bool saved = false;
  // A failed download and a failed write both leave saved false, so both give the couldn't-save
  // toast.
  if (auto bytes = remote::download_bytes(app, url))
    saved = write_user_file_atomic(path, *bytes).has_value();
  const UiStrings& strings = ui_strings(app);
  // Example: a saved path ending in report.pdf gives the saved text, a space and "report.pdf".
  const std::string text = std::string(saved ? strings.saved : strings.couldnt_save) + " " +
                           std::string(path_file_name(path));
  ignore_failure(show_toast(app, "MIRVAL", text, std::nullopt),
                 "the download's toast was not shown");
}

void install_service_file_hooks(App& app) {
  // Both hooks are replaced under one lock. open_file_link_task drops the failure with a note, so
  // the hook itself returns nothing.
  app.state<NativeState>()->hooks.with_lock([](NativeHooks& hooks) {
    hooks.open_file_link = open_file_link_task;
    hooks.attach_picked_files = deliver_attachments;
  });
}

}  // namespace mirval::native
