// The user id read from a session token: any token text, and any payload bytes inside a token.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_base64.h"
#include "remote/session_token.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)mirval::remote::jwt_subject(input);
  // The input as the decoded payload, so the JSON reading behind the base64 step is reached.
  const std::string token = "eyJhbGciOiJIUzI1NiJ9." +
                            fuzz_base64(input, sodium_base64_VARIANT_URLSAFE_NO_PADDING) + ".sig";
  (void)mirval::remote::jwt_subject(token);
  return 0;
}
