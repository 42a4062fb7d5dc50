#include "common/os_error.h"

#include <cstring>

#include "common/number.h"
#include "common/result.h"

namespace mirval {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + format_integer(code) + ")";
}

Error Error::from_errno(int code) { return Error(os_error_text(code), code); }

}  // namespace mirval
