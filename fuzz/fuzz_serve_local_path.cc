// The local origin's request paths: any bytes a page or a link can put after the host.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/page_store.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto response = mirval::config::serve_local_path(path);
  // Only the stored files are ever served, or the one error answer.
  FUZZ_CHECK(response.status == 200 || response.status == 500);
  if (response.status == 200) {
    FUZZ_CHECK(!response.body.empty());
    FUZZ_CHECK(!response.content_type.empty());
  } else {
    FUZZ_CHECK(response.content_type == "text/plain");
  }
  return 0;
}
