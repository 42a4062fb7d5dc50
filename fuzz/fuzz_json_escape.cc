// The JSON string escapers, each kernel this processor runs, on any valid UTF-8 text: as a
// string body and as lines, the same bytes as the serializer writes, and never a byte written
// outside the room they are given (the buffers are exactly that size, so AddressSanitizer sees
// any write past it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_escape.h"
#include "common/text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!mirval::is_valid_utf8(text)) return 0;
  std::vector<mirval::EscapeKernel> kernels = {mirval::EscapeKernel::Portable};
  if (mirval::best_escape_kernel() != mirval::EscapeKernel::Portable)
    kernels.push_back(mirval::best_escape_kernel());

  const std::string body_want = mirval::dump_json(mirval::json(std::string(text)));
  // The lines as the reply writes them: each line's string and a comma, a "\r" before a line end
  // dropped. Lines are whole: the text gets a line end when it lacks one.
  const std::string lines =
      text.ends_with('\n') || text.empty() ? std::string(text) : std::string(text) + "\n";
  std::string lines_want;
  for (std::size_t from = 0, end; (end = lines.find('\n', from)) != std::string::npos;
       from = end + 1) {
    std::string line = lines.substr(from, end - from);
    if (line.ends_with('\r')) line.pop_back();
    lines_want += mirval::dump_json(mirval::json(line)) + ",";
  }

  for (const auto kernel : kernels) {
    std::vector<char> body(6 * text.size() + 8);
    char* body_end = mirval::write_json_string_body(body.data(), text, kernel);
    FUZZ_CHECK("\"" + std::string(body.data(), static_cast<std::size_t>(body_end - body.data())) +
                   "\"" ==
               body_want);
    std::vector<char> out(6 * lines.size() + 16);
    char* out_end = mirval::write_json_string_lines(out.data(), lines, kernel);
    FUZZ_CHECK(std::string(out.data(), static_cast<std::size_t>(out_end - out.data())) ==
               lines_want);
  }
  return 0;
}
