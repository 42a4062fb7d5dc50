#pragma once

#include <string>
#include <string_view>

#include "common/ip_address.h"
#include "common/result.h"

namespace mirval {

// https://url.spec.whatwg.org/#concept-host
enum class HostKind {
  Domain,  // an ASCII domain, after IDNA processing
  Ipv4,
  Ipv6,
  Opaque,  // the host of a non-special URL, percent-encoded but otherwise kept as written
  Empty,   // the empty host, as in "file:///x"
};

struct Host {
  HostKind kind = HostKind::Empty;
  std::string name = {};  // the domain or the opaque host; empty for the other kinds
  Ipv4Address ipv4 = 0;
  Ipv6Address ipv6{};

  bool operator==(const Host&) const = default;
};

// Whether a host is parsed as a domain (special URLs) or as an opaque host.
enum class HostParse { Domain, Opaque };

// https://url.spec.whatwg.org/#concept-host-parser. `input` is UTF-8; only an opaque host may be
// empty.
Result<Host> parse_host(std::string_view input, HostParse mode);

// https://url.spec.whatwg.org/#concept-host-serializer
std::string serialize_host(const Host& host);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false, through ICU's
// UTS #46. `domain` is UTF-8.
Result<std::string> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#forbidden-host-code-point and
// https://url.spec.whatwg.org/#forbidden-domain-code-point, for one byte of UTF-8 text.
bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace mirval
