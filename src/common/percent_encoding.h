#pragma once

#include <string>
#include <string_view>

namespace mirval {

// The percent-encode sets of https://url.spec.whatwg.org/#percent-encoded-bytes. Each set holds
// the one before it, in the order listed, except SpecialQuery and Path, which both build on
// Query. AllButUnreserved is RFC 3986's instead: every byte but ALPHA, DIGIT, "-", ".", "_" and
// "~" (https://www.rfc-editor.org/rfc/rfc3986#section-2.3). Bytes past U+007E are in every set,
// so UTF-8 text is encoded byte by byte.
enum class PercentEncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
  AllButUnreserved,
};

// True when the byte `c` must be percent-encoded under `set`.
bool in_percent_encode_set(unsigned char c, PercentEncodeSet set);

// Appends `c` to `out`, as "%XX" (upper-case hex) when it is in `set`.
void append_percent_encoded(std::string& out, unsigned char c, PercentEncodeSet set);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode for UTF-8 `text`.
std::string utf8_percent_encode(std::string_view text, PercentEncodeSet set);

// https://url.spec.whatwg.org/#percent-decode: "%XX" with two hex digits becomes that byte; a
// "%" not followed by two hex digits is kept as it is. The result is bytes, not always UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace mirval
