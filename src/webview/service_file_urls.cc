#include "webview/service_file_urls.h"

#include "common/percent_encoding.h"
#include "common/text.h"
#include "common/url.h"
#include "core/service_addresses.h"

#include <unicode/uchar.h>

namespace mirval::webview {
namespace {

constexpr std::string_view FILES_PREFIX = "/api/files/";
constexpr std::string_view FALLBACK_NAME = "file";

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

}  // namespace mirval::webview
