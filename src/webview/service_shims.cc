/*
 * Exposes the embedded script's byte array and size as a string_view over static storage, with no
 * copy and no terminator needed.
 */
#include "webview/service_shims.h"

#include <cstddef>

namespace mirval::embedded {
extern const unsigned char service_shims_js[];
extern const std::size_t service_shims_js_size;
}  // namespace mirval::embedded

namespace mirval::webview {

std::string_view service_shims_script() {
  return {reinterpret_cast<const char*>(embedded::service_shims_js),
          embedded::service_shims_js_size};
}

}  // namespace mirval::webview
