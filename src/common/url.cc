/*
 * Turns a parsed URL record back into text and derives the URL API's getters from it, following
 * the WHATWG URL Standard. serialize writes the scheme, credentials, host and port, then
 * pathname(), the query and the fragment; host(), hostname(), port(), search() and hash() rebuild
 * the same pieces on their own. origin() parses a blob URL's path again through parse_url to find
 * the origin.
 */
#include "common/url.h"

#include "common/number.h"

namespace mirval {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<HostKind> Url::host_kind() const {
  if (!m_host) return std::nullopt;
  return m_host->kind;
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

std::string Url::serialize(UrlFragment fragment) const {
  // https://url.spec.whatwg.org/#concept-url-serializer, steps numbered as there.
  std::string out = m_scheme;
  out += ':';
  // Step 2.
  if (m_host) {
    out += "//";
    if (includes_credentials()) {
      out += m_username;
      // The ":" is written only for a non-empty password, so username "u" with an empty password
      // gives "u@".
      if (!m_password.empty()) {
        out += ':';
        out += m_password;
      }
      out += '@';
    }
    out += serialize_host(*m_host);
    if (m_port) {
      out += ':';
      out += format_unsigned(*m_port);
    }
  }
  // Step 3: without "/." a path starting with an empty segment would read back as a host.
  if (!m_host && !m_has_opaque_path && m_path.size() > 1 && m_path[0].empty()) out += "/.";
  // Step 4.
  out += pathname();
  // Steps 5 and 6.
  if (m_query) {
    out += '?';
    out += *m_query;
  }
  if (fragment == UrlFragment::Include && m_fragment) {
    out += '#';
    out += *m_fragment;
  }
  return out;
}

std::string Url::origin() const {
  // https://url.spec.whatwg.org/#concept-url-origin
  if (m_scheme == "blob") {
    // Only an http(s) URL inside a blob URL lends it its origin; any other is opaque.
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (m_scheme == "ftp" || m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" ||
      m_scheme == "wss") {
    // https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
    std::string out = m_scheme + "://" + hostname();
    if (m_port) {
      out += ':';
      out += format_unsigned(*m_port);
    }
    return out;
  }
  // file: and every other scheme have an opaque origin.
  return "null";
}

std::string Url::host() const {
  if (!m_host) return "";
  std::string out = serialize_host(*m_host);
  if (m_port) {
    out += ':';
    out += format_unsigned(*m_port);
  }
  return out;
}

std::string Url::hostname() const { return m_host ? serialize_host(*m_host) : std::string(); }

std::string Url::port() const { return m_port ? format_unsigned(*m_port) : std::string(); }

std::string Url::pathname() const {
  // https://url.spec.whatwg.org/#url-path-serializer
  if (m_has_opaque_path) return m_opaque_path;
  std::string out;
  // Segments ["a", "b"] give "/a/b"; a trailing empty segment keeps its slash, as ["a", ""] gives
  // "/a/".
  for (const auto& segment : m_path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  if (!m_query || m_query->empty()) return "";
  return "?" + *m_query;
}

std::string Url::hash() const {
  if (!m_fragment || m_fragment->empty()) return "";
  return "#" + *m_fragment;
}

}  // namespace mirval
