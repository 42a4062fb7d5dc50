// The file name given to a downloaded service file, from any address.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "common/url.h"
#include "fuzz_check.h"
#include "webview/service_file_urls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = mirval::parse_url(input);
  if (!url) return 0;
  const std::string name = mirval::webview::file_name_from_url(*url);
  // The name is written inside the program's "files" folder: it must stay one component there.
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.front() != '.');
  FUZZ_CHECK(name.find('/') == std::string::npos);
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  FUZZ_CHECK(mirval::is_valid_utf8(name));
  return 0;
}
