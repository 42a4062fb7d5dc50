#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

// `bytes` in libsodium's base64 `variant`, for targets that wrap their input in an encoded form
// so the parsing behind the decoding is reached.
inline std::string fuzz_base64(std::string_view bytes, int variant) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.find('\0'));
  return out;
}
