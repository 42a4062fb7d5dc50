#pragma once

namespace mirval::testing {

// Whether the tests run under AddressSanitizer (g++ and clang say so differently). Its allocator
// and shadow memory stand between a test and what it would measure of the program's memory.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

}  // namespace mirval::testing
