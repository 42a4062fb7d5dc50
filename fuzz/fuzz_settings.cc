// The "settings.json" reader on any file content.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "core/settings.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The reader takes only UTF-8 files, as read_settings does; the parser itself sees every input.
  auto settings = mirval::parse_settings(text);
  if (!settings) return 0;
  // What was read is written back in the file's own form, and that form reads the same again.
  if (mirval::is_valid_utf8(settings->shortcut)) {
    const std::string stored = mirval::format_settings(*settings);
    auto again = mirval::parse_settings(stored);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *settings);
  }
  return 0;
}
