/*
 * Wraps the bytes the build embeds as the page script in a string_view, without copying them.
 */
#include "scripts/page_script.h"

#include <cstddef>

namespace mirval::embedded {
extern const unsigned char page_script_js[];
extern const std::size_t page_script_js_size;
}  // namespace mirval::embedded

namespace mirval::scripts {

std::string_view page_script() {
  return {reinterpret_cast<const char*>(embedded::page_script_js), embedded::page_script_js_size};
}

}  // namespace mirval::scripts
