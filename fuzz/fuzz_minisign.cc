// The signature file published beside an installer, and the key text: any bytes, and any bytes
// inside a signature file's shape, checked against a fixed key.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_base64.h"
#include "platform/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirval::platform;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_minisign_key(input);
  (void)parse_minisign_signature(input);

  // The input as the decoded lines: a signature line of the right length, a trusted comment and
  // a global signature, so the checks behind the parsing are reached.
  static const auto key =
      parse_minisign_key("RWQBAgMEBQYHCAkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJ");
  std::string line(input.substr(0, 74));
  line.resize(74, '\0');
  const std::string_view rest = input.size() > 74 ? input.substr(74) : std::string_view();
  std::string global(rest.substr(0, 64));
  global.resize(64, '\0');
  const std::string comment(rest.size() > 64 ? rest.substr(64) : std::string_view());
  const std::string text = "untrusted comment: fuzz\n" +
                           fuzz_base64(line, sodium_base64_VARIANT_ORIGINAL) +
                           "\ntrusted comment: " + comment + "\n" +
                           fuzz_base64(global, sodium_base64_VARIANT_ORIGINAL) + "\n";
  auto signature = parse_minisign_signature(text);
  if (signature && key) (void)verify_minisign(input, *signature, *key);
  return 0;
}
