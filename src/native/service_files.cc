#include "native/service_files.h"

#include "common/file_io.h"
#include "common/percent_encoding.h"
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
#include "remote/downloads.h"
#include "remote/http_client.h"
#include "remote/remote_state.h"
#include "webview/navigation_policy.h"

#include <unicode/uchar.h>

namespace mirval::native {
namespace {

constexpr std::string_view FILES_PREFIX = "/api/files/";
constexpr std::string_view FALLBACK_NAME = "file";
constexpr std::string_view FILES_DIR = "files";

bool is_forbidden_in_name(char32_t c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      break;
  }
  // C0 controls with NUL, DEL and the C1 controls (general category Cc), and the format
  // characters (Cf): a right-to-left override makes "fdp.exe" read "exe.pdf" in the dialog
  // and the toast, and invisible ones make two names look alike.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
         u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

// Decodes one scalar value of valid UTF-8 at `i` and advances past it.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // The lead byte keeps 7 - length bits of the value: 5, 4 or 3.
  char32_t c = lead & (0xFF >> (length + 1));
  for (int k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  i += length;
  return c;
}

bool only_white_space(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace

bool is_service_file_url(std::string_view web_host, const Url& url) {
  if (url.scheme() != "https") return false;
  if (url.host_kind() != HostKind::Domain || url.hostname() != web_host) return false;
  if (url.has_opaque_path()) return false;
  const std::string path = ascii_lower(url.pathname());
  if (!starts_with(path, FILES_PREFIX)) return false;
  if (ends_with(path, ".html") || ends_with(path, ".htm")) return false;
  return url.path_segments().size() > 3;
}

bool is_service_file_url(App& app, const Url& url) {
  return is_service_file_url(service_addresses(app).web_host, url);
}

std::string file_name_from_url(const Url& url) {
  const auto& segments = url.path_segments();
  if (segments.empty()) return std::string(FALLBACK_NAME);
  const std::string decoded = lossy_utf8(percent_decode(segments.back()));
  std::string name;
  for (std::size_t i = 0; i < decoded.size();) {
    const std::size_t start = i;
    const char32_t c = next_scalar(decoded, i);
    if (!is_forbidden_in_name(c)) name.append(decoded, start, i - start);
  }
  if (name.empty() || only_white_space(name) || name.front() == '.')
    return std::string(FALLBACK_NAME);
  return name;
}

std::optional<FileLink> read_file_link(std::string_view web_host, const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto kind = item.find("kind");
  if (kind != item.end() && kind->is_string() && kind->get_ref<const std::string&>() == "game")
    return std::nullopt;
  auto name = item.find("name");
  auto link = item.find("url");
  if (name == item.end() || !name->is_string() || link == item.end() || !link->is_string())
    return std::nullopt;
  const auto& text = link->get_ref<const std::string&>();
  auto parsed = parse_url(text);
  if (!parsed || !is_service_file_url(web_host, *parsed)) return std::nullopt;
  return FileLink{name->get<std::string>(), text};
}

std::optional<FileLink> read_file_link(App& app, const json& item) {
  return read_file_link(service_addresses(app).web_host, item);
}

Result<void> open_file_link(App& app, std::string_view text) {
  const Url url = TRY(parse_url(text));
  if (!is_service_file_url(app, url)) return Error("not a file link");
  auto bytes = remote::download_bytes(app, url);
  if (!bytes) return Error("download failed");
  auto local = app.platform().known_folders->local_app_data();
  if (!local) return Error("the local data folder is unknown");
  const std::string dir = join_path(join_path(*local, app.config().identity.identifier), FILES_DIR);
  TRY(create_dirs(dir));
  // The name holds no "/" and never starts with ".", so it stays inside the folder; the new
  // copy is renamed over an older one (or a link of that name), never written through it.
  const std::string path = join_path(dir, file_name_from_url(url));
  TRY(write_user_file_atomic(path, *bytes));
  return app.platform().opener->open_path(path);
}

void open_file_link_task(App& app, FileLink link) { (void)open_file_link(app, link.url); }

Result<json> file_save_as(App& app, const std::string& window, std::string_view url) {
  const Url parsed = TRY(parse_url(url));
  if (!is_service_file_url(app, parsed)) return Error("not a file link");
  // The dialog is queued; the page hears of the outcome only through the toast.
  webview::save_link_as(app, window, parsed.href());
  return json(nullptr);
}

void on_save_as_chosen(App& app, const Url& url, std::optional<std::string> path) {
  if (!path || path->empty()) return;
  app.runtime().spawn(
      [&app, url, path = std::move(*path)] { download_to_path_task(app, url, path); });
}

void download_to_path_task(App& app, const Url& url, const std::string& path) {
  bool saved = false;
  if (auto bytes = remote::download_bytes(app, url))
    saved = write_user_file_atomic(path, *bytes).has_value();
  const UiStrings& strings = ui_strings(app);
  const std::string text = std::string(saved ? strings.saved : strings.couldnt_save) + " " +
                           std::string(path_file_name(path));
  (void)show_toast(app, "MIRVAL", text, std::nullopt);
}

void install_service_file_hooks(App& app) {
  app.state<NativeState>()->hooks.with_lock([](NativeHooks& hooks) {
    hooks.open_file_link = open_file_link_task;
    hooks.attach_picked_files = deliver_attachments;
  });
}

}  // namespace mirval::native
