#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
class Url;
}  // namespace mirval

namespace mirval::native {

// One file of a conversation, as the service listed it. `url` has passed
// webview::is_service_file_url and is kept exactly as the service sent it.
struct FileLink {
  std::string name;
  std::string url;

  bool operator==(const FileLink&) const = default;
};

// A link from one item of the service's list of a conversation's files ({kind, name, url});
// none for a "game" item, a missing or non-text name or url, or a url that is not a service
// file. Any thread.
std::optional<FileLink> read_file_link(std::string_view web_host, const json& item);
std::optional<FileLink> read_file_link(App& app, const json& item);

// Downloads the service file `url` into the folder "files" of the program's local folder,
// replacing a file of the same name, and opens the copy with the desktop's default handler.
// The copy is written without the execute bit and is never run by the program itself. Errors:
// the URL parser's text, "not a file link", "download failed", or the folder's, the write's or
// the opener's reason. Blocks; run on the pool.
Result<void> open_file_link(App& app, std::string_view url);

// open_file_link for a file of the conversation menu; the outcome is dropped. Blocks; run on the
// pool.
void open_file_link_task(App& app, FileLink link);

// The page command: asks where to save the service file `url` through the Save As dialog of
// `window`, and answers at once with null; the outcome reaches the user only through a toast.
// Errors: the URL parser's text or "not a file link". UI thread.
Result<json> file_save_as(App& app, const std::string& window, std::string_view url);

// The answer of the Save As dialog for the service file `url`: a chosen path starts its download
// there in the background; none ends everything silently. Any thread.
void on_save_as_chosen(App& app, const Url& url, std::optional<std::string> path);

// Downloads `url` to `path` (created or replaced, without the execute bit) and tells the outcome
// in a toast: "Saved:" or "Couldn't save:" in the UI language, then the file's name. Blocks; run
// on the pool.
void download_to_path_task(App& app, const Url& url, const std::string& path);

// Installs open_file_link_task and the attachment step in the native hooks. Once, at start-up.
void install_service_file_hooks(App& app);

}  // namespace mirval::native
