#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

using Ipv4Address = std::uint32_t;
using Ipv6Address = std::array<std::uint16_t, 8>;

struct Host {
  HostKind kind = HostKind::Empty;
  std::string name = {};  // the domain or the opaque host; empty for the other kinds
  Ipv4Address ipv4 = 0;
  Ipv6Address ipv6{};

  bool operator==(const Host&) const = default;
};

// Whether a host is parsed as a domain (special URLs) or as an opaque host.
enum class HostParse { Domain, Opaque };

// https://url.spec.whatwg.org/#concept-host-parser. `input` is UTF-8 and not empty.
Result<Host> parse_host(std::string_view input, HostParse mode);

// https://url.spec.whatwg.org/#concept-host-serializer
std::string serialize_host(const Host& host);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false, through ICU's
// UTS #46. `domain` is UTF-8.
Result<std::string> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#concept-ipv4-parser and
// https://url.spec.whatwg.org/#concept-ipv6-parser (the latter without the brackets).
Result<Ipv4Address> parse_ipv4(std::string_view input);
Result<Ipv6Address> parse_ipv6(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-serializer and
// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets).
std::string serialize_ipv4(Ipv4Address address);
std::string serialize_ipv6(const Ipv6Address& address);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

// https://url.spec.whatwg.org/#forbidden-host-code-point and
// https://url.spec.whatwg.org/#forbidden-domain-code-point, for one byte of UTF-8 text.
bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace mirval
