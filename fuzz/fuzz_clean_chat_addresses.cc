// The chat-address clean-up of notification texts, on any text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "native/toasts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = mirval::native::clean_chat_addresses(text);
  // The text is split at spaces and joined again with single spaces: the spacing stays.
  FUZZ_CHECK(std::count(cleaned.begin(), cleaned.end(), ' ') ==
             std::count(text.begin(), text.end(), ' '));
  // Cleaning a cleaned text changes nothing more.
  FUZZ_CHECK(mirval::native::clean_chat_addresses(cleaned) == cleaned);
  return 0;
}
