#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirval {
class App;
}

namespace mirval::native {

// The largest file handed to a page: each one is read whole, encoded and passed in one script.
inline constexpr std::size_t MAX_ATTACHMENT_BYTES = 52'428'800;

// The MIME type by the text after the last "." of `name` (the whole name without one), ASCII
// letters compared without case; "application/octet-stream" for any other. Any thread.
std::string_view mime_type_for_name(std::string_view name);

// The last component of a path ("" when it ends with "/"). Any thread.
std::string_view path_file_name(std::string_view path);

// The bytes of the regular file at `path` (links followed) when it holds at most
// MAX_ATTACHMENT_BYTES; none for anything else or a failed read. Never reads more than the limit
// and one byte, and never opens a FIFO, a device or a folder for reading. Blocks.
std::optional<std::string> read_attachment_bytes(const std::string& path);

// The page's item for one picked file, {b64, name, type}; none when the file is left out. Blocks.
std::optional<json> read_attachment(const std::string& path);

// "window.__mirAttach&&window.__mirAttach(<items>)" with the items as JSON. Any thread.
std::string attach_script(const json& items);

// Reads the picked files, in order, leaving out those that cannot be read or are too large,
// and hands them to the page of the window `label` in one call; nothing when no file is left or
// the window is gone. Runs on the thread that delivers the picker's answer.
void deliver_attachments(App& app, const std::string& label, std::vector<std::string> paths);

}  // namespace mirval::native
