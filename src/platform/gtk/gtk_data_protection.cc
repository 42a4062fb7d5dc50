#include "platform/gtk/gtk_data_protection.h"

#include <cstdlib>

#include "common/file_io.h"
#include "platform/sodium_sealer.h"

namespace mirval::platform::gtk {

Result<std::string> GtkDataProtection::protect(std::string_view plain) {
  auto sealer = TRY(load_key_file(m_key_path, KeyFileMissing::Create));
  return sealer.seal(plain);
}

Result<std::string> GtkDataProtection::unprotect(std::string_view sealed) {
  auto sealer = TRY(load_key_file(m_key_path, KeyFileMissing::Fail));
  return sealer.open(sealed);
}

std::optional<std::string> default_data_protection_key_path() {
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = join_path(home, ".local/share");
  } else {
    return std::nullopt;
  }
  return join_path(join_path(base, "com.mirval.desktop"), "data_protection.key");
}

}  // namespace mirval::platform::gtk
