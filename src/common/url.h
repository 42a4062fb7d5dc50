#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/url_host.h"

namespace mirval {

// Whether a serialization ends with the fragment.
enum class UrlFragment { Include, Exclude };

// A parsed URL after the WHATWG URL Standard (https://url.spec.whatwg.org/#concept-url).
// Instances come only from `parse_url`, so every one of them is valid. The getters named after
// the URL API (`href`, `origin`, `protocol`, `host`, `hostname`, `port`, `pathname`, `search`,
// `hash`) return its serializations; the others return the record's own fields.
// Any thread: a Url is a plain value.
class Url {
 public:
  // The record (https://url.spec.whatwg.org/#url-representation).
  const std::string& scheme() const { return m_scheme; }
  const std::string& username() const { return m_username; }
  const std::string& password() const { return m_password; }
  const std::optional<Host>& parsed_host() const { return m_host; }
  // The kind of host, or nullopt when the URL has none (as "mailto:x" or "sc:/x").
  std::optional<HostKind> host_kind() const;
  std::optional<std::uint16_t> port_number() const { return m_port; }
  bool has_opaque_path() const { return m_has_opaque_path; }
  // The segments of a hierarchical path; empty when the path is opaque.
  const std::vector<std::string>& path_segments() const { return m_path; }
  // The text of an opaque path ("x@y" for "mailto:x@y"); empty when the path is hierarchical.
  const std::string& opaque_path() const { return m_opaque_path; }
  const std::optional<std::string>& query() const { return m_query; }
  const std::optional<std::string>& fragment() const { return m_fragment; }

  // https://url.spec.whatwg.org/#is-special
  bool is_special() const;
  // https://url.spec.whatwg.org/#include-credentials
  bool includes_credentials() const { return !m_username.empty() || !m_password.empty(); }

  // https://url.spec.whatwg.org/#concept-url-serializer
  std::string serialize(UrlFragment fragment = UrlFragment::Include) const;

  // The URL API's getters (https://url.spec.whatwg.org/#api).
  std::string href() const { return serialize(); }
  // "scheme://host[:port]" for a tuple origin, "null" for an opaque one
  // (https://url.spec.whatwg.org/#concept-url-origin).
  std::string origin() const;
  std::string protocol() const { return m_scheme + ":"; }
  std::string host() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

 private:
  friend class UrlParser;
  Url() = default;

  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  std::optional<Host> m_host;
  std::optional<std::uint16_t> m_port;
  bool m_has_opaque_path = false;
  std::vector<std::string> m_path;
  std::string m_opaque_path;
  std::optional<std::string> m_query;
  std::optional<std::string> m_fragment;
};

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme);

// https://url.spec.whatwg.org/#default-port: nullopt for a scheme without one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// https://url.spec.whatwg.org/#concept-url-parser, without the blob URL entry. Input that is
// not UTF-8 is read with U+FFFD for each ill-formed sequence. The error text is one of
// "relative URL without a base", "empty host", "invalid port number", "invalid domain
// character", "invalid IPv4 address", "invalid IPv6 address" or "invalid international domain
// name".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace mirval
