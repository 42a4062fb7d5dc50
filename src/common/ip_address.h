#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval {

// The IPv4 and IPv6 addresses of URL hosts, in the number forms browsers accept.

using Ipv4Address = std::uint32_t;
using Ipv6Address = std::array<std::uint16_t, 8>;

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

}  // namespace mirval
