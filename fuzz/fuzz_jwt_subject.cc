// The user id read from a session token: any token text, and any payload bytes inside a token.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/session_token.h"

namespace {

std::string base64url(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)mirval::remote::jwt_subject(input);
  // The input as the decoded payload, so the JSON reading behind the base64 step is reached.
  const std::string token = "eyJhbGciOiJIUzI1NiJ9." + base64url(input) + ".sig";
  (void)mirval::remote::jwt_subject(token);
  return 0;
}
