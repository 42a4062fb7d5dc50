#include "common/base64.h"

#include <sodium.h>

namespace mirval {

std::string base64_encode(std::string_view bytes) {
  constexpr int VARIANT = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length counts the NUL that libsodium writes after the text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), VARIANT), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), VARIANT);
  out.pop_back();
  return out;
}

}  // namespace mirval
