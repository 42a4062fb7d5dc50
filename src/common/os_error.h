#pragma once

#include <string>

namespace mirval {

// "<strerror text> (os error N)", the form in which OS errors reach pages, logs and the service.
std::string os_error_text(int code);

}  // namespace mirval
