// The WHATWG URL parser on any bytes, alone and against a base.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "common/url.h"
#include "fuzz_check.h"

namespace {

// Serializing a parsed URL and parsing the result again gives the same URL
// (https://url.spec.whatwg.org/#url-serializing: the serializer's output reparses to itself).
void check_round_trip(const mirval::Url& url) {
  const std::string href = url.href();
  FUZZ_CHECK(mirval::is_valid_utf8(href));
  auto again = mirval::parse_url(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(again->origin() == url.origin());
  (void)url.host();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = mirval::parse_url(input)) check_round_trip(*url);

  // The same bytes relative to a base with every component set.
  static const auto base = mirval::parse_url("https://user:pw@app.mirval.example:8443/a/b/c?q=1#f");
  FUZZ_CHECK(base.has_value());
  if (auto url = mirval::parse_url(input, &*base)) check_round_trip(*url);
  return 0;
}
