#include "common/url_host.h"

#include "common/percent_encoding.h"
#include "common/text.h"

#include <unicode/uidna.h>

namespace mirval {
namespace {

constexpr const char* INVALID_IPV6 = "invalid IPv6 address";
constexpr const char* INVALID_IDN = "invalid international domain name";
constexpr const char* INVALID_DOMAIN_CHARACTER = "invalid domain character";

// The UTS #46 processor with the options https://url.spec.whatwg.org/#concept-domain-to-ascii
// sets for beStrict false: CheckBidi and CheckJoiners on, UseSTD3ASCIIRules and
// Transitional_Processing off. It is immutable, so one instance serves every thread for the
// life of the process.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

// ICU 72 has no switch for CheckHyphens or VerifyDnsLength, both false for the URL Standard, so
// the errors those checks raise are dropped instead.
constexpr std::uint32_t IGNORED_IDNA_ERRORS =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

Result<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (!idna) return Error{INVALID_IDN};
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) return Error{INVALID_IDN};
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return Error{INVALID_IDN};
}

// True when UTS #46 processing would only lower-case `domain`: it is ASCII and no label starts
// with "xn--" (the note under https://url.spec.whatwg.org/#concept-domain-to-ascii step 1).
bool is_plain_ascii_domain(std::string_view domain) {
  bool label_start = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) return false;
    if (label_start && (c == 'x' || c == 'X') && i + 3 < domain.size() &&
        (domain[i + 1] == 'n' || domain[i + 1] == 'N') && domain[i + 2] == '-' &&
        domain[i + 3] == '-')
      return false;
    label_start = c == '.';
  }
  return true;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<Host> parse_opaque_host(std::string_view input) {
  // Step 1.
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
      return Error{INVALID_DOMAIN_CHARACTER};
  }
  // An empty input is the empty host, as "sc:///x" has.
  if (input.empty()) return Host{HostKind::Empty};
  return Host{HostKind::Opaque, utf8_percent_encode(input, PercentEncodeSet::C0Control)};
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  // UTS #46 ToASCII, with the fast path for text that it would only lower-case.
  std::string result;
  if (is_plain_ascii_domain(domain)) {
    result = ascii_lower(domain);
  } else {
    result = TRY(uts46_to_ascii(domain));
  }
  // VerifyDnsLength is off, so an empty result has to be caught here.
  if (result.empty()) return Error{INVALID_IDN};
  // IDNA lets through code points such as "%" and "<" that no host may hold.
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return Error{INVALID_DOMAIN_CHARACTER};
  }
  return result;
}

Result<Host> parse_host(std::string_view input, HostParse mode) {
  // https://url.spec.whatwg.org/#concept-host-parser step 1.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return Error{INVALID_IPV6};
    Host host{HostKind::Ipv6};
    host.ipv6 = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return host;
  }
  // Step 2.
  if (mode == HostParse::Opaque) return parse_opaque_host(input);
  // Step 4: the decoded bytes need not be UTF-8; ill-formed ones become U+FFFD, which IDNA
  // then refuses.
  std::string domain =
      input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  if (!is_valid_utf8(domain)) domain = lossy_utf8(domain);
  std::string ascii_domain = TRY(domain_to_ascii(domain));
  // A domain whose last label is a number is an IPv4 address or nothing, so "evil.0x7f" can
  // never pass for a name.
  if (ends_in_a_number(ascii_domain)) {
    Host host{HostKind::Ipv4};
    host.ipv4 = TRY(parse_ipv4(ascii_domain));
    return host;
  }
  return Host{HostKind::Domain, std::move(ascii_domain)};
}

std::string serialize_host(const Host& host) {
  // https://url.spec.whatwg.org/#concept-host-serializer
  switch (host.kind) {
    case HostKind::Ipv4:
      return serialize_ipv4(host.ipv4);
    case HostKind::Ipv6: {
      // Appended one at a time: g++ 12 misreads `"[" + text` as an overlapping copy
      // (-Wrestrict).
      std::string out = "[";
      out += serialize_ipv6(host.ipv6);
      out += ']';
      return out;
    }
    case HostKind::Domain:
    case HostKind::Opaque:
    case HostKind::Empty:
      return host.name;
  }
  return host.name;
}

}  // namespace mirval
