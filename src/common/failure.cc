#include "common/failure.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mirval {

void report_failure(std::string_view why, const Error& error) {
  // One call, so lines from several threads never interleave.
  const std::string line = "MIRVAL: " + std::string(why) + ": " + error.message + "\n";
  std::fputs(line.c_str(), stderr);
}

namespace detail {

void must_failed(const Error& error, const char* expression, const char* file, int line) {
  const std::string why = std::string(file) + ":" + std::to_string(line) + ": " + expression;
  report_failure(why, error);
#if !defined(NDEBUG)
  std::abort();
#endif
}

}  // namespace detail
}  // namespace mirval
