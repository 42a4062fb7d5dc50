/*
 * Turns picked file paths into items a page can take and hands them over. deliver_attachments
 * reads each path through read_attachment, which gets the bytes from read_attachment_bytes: stat,
 * open, fstat, then a bounded read. It base64-encodes the bytes and adds the file name and a MIME
 * type chosen by its extension. The items then go to the page in one script evaluated in the
 * window.
 */
#include "native/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "common/base64.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "core/app.h"
#include "platform/platform.h"

namespace mirval::native {
namespace {

constexpr std::string_view OCTET_STREAM = "application/octet-stream";

// Searched linearly for an exact match against the lower-cased extension; both "jpg" and "jpeg"
// give image/jpeg.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> MIME_TYPES = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
}};

// Checked twice: on the path before opening and on the open descriptor, so a name swapped in
// between is still refused.
bool is_small_regular_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= MAX_ATTACHMENT_BYTES;
}

}  // namespace

std::string_view mime_type_for_name(std::string_view name) {
  // Examples: "Report.PDF" gives "pdf" and application/pdf; "a.tar.gz" gives "gz" and the
  // octet-stream fallback; "README" has no dot, so the whole lower-cased name is compared.
  const std::size_t dot = name.rfind('.');
  const std::string extension =
      ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (const auto& [known, type] : MIME_TYPES) {
    if (extension == known) return type;
  }
  return OCTET_STREAM;
}

std::string_view path_file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> read_attachment_bytes(const std::string& path) {
  // The details first, so that only a regular file is ever opened: opening a FIFO or a device
  // can block or act on the device.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !is_small_regular_file(st)) return std::nullopt;
  // O_NONBLOCK: should something else take the name after the check, opening it does not wait.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !is_small_regular_file(st)) return std::nullopt;
  // The file may grow after fstat: one byte past the limit tells that it did.
  const std::size_t cap = MAX_ATTACHMENT_BYTES + 1;
  // The buffer starts one byte past the reported size, so a file that has not grown fills all but
  // that byte and the next read returns 0; for 1000 bytes the buffer is 1001 long. It grows only
  // when full, to twice its size plus 4096, never past the limit plus one.
  std::string bytes(std::min<std::size_t>(cap, static_cast<std::size_t>(st.st_size) + 1), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= cap) break;
      bytes.resize(std::min(cap, bytes.size() * 2 + 4096));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      // An interrupted read is retried; any other read error gives none.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // A count of the limit plus one means the file grew past the limit while it was read, so nothing
  // is returned.
  if (filled > MAX_ATTACHMENT_BYTES) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

std::optional<json> read_attachment(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto bytes = read_attachment_bytes(path);
  if (!bytes) return std::nullopt;
  const std::string_view name = path_file_name(path);
  json item = json::object();
  item["b64"] = base64_encode(*bytes);
  item["name"] = std::string(name);
  item["type"] = std::string(mime_type_for_name(name));
  return item;
}

std::string attach_script(const json& items) {
  return "window.__mirAttach&&window.__mirAttach(" + js_json(items) + ")";
}

void deliver_attachments(App& app, const std::string& label, std::vector<std::string> paths) {
  json items = json::array();
  for (const auto& path : paths) {
    if (auto item = read_attachment(path)) items.push_back(std::move(*item));
  }
  if (items.empty()) return;
  auto& windows = *app.platform().windows;
  // Checked after reading, since the reads block and the window can close meanwhile.
  if (!windows.exists(label)) return;
  ignore_failure(windows.eval(label, attach_script(items)),
                 "the attachments did not reach the page");
}

}  // namespace mirval::native
