#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/data_protection.h"

namespace mirval::platform::gtk {

// Seals under a random per-user key kept in its own 0600 file, apart from anything it seals. The
// key is made at the first protect; unprotect never makes one, so a copy of sealed bytes opens
// for nobody whose key file differs. No fallback ever stores the plain bytes.
class GtkDataProtection final : public DataProtection {
 public:
  explicit GtkDataProtection(std::string key_path) : m_key_path(std::move(key_path)) {}
  Result<std::string> protect(std::string_view plain) override;
  Result<std::string> unprotect(std::string_view sealed) override;

 private:
  std::string m_key_path;
};

// "$XDG_DATA_HOME/com.mirval.desktop/data_protection.key", with "~/.local/share" when
// XDG_DATA_HOME is unset or not absolute
// (https://specifications.freedesktop.org/basedir-spec/latest/); none when neither resolves.
std::optional<std::string> default_data_protection_key_path();

}  // namespace mirval::platform::gtk
