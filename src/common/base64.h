#pragma once

#include <string>
#include <string_view>

namespace mirval {

// Standard Base64 (RFC 4648, section 4: "+" and "/", padded with "="). Any thread.
std::string base64_encode(std::string_view bytes);

}  // namespace mirval
