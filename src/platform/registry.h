#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

// Per-user registry values. Keys are backslash-separated paths below the user's hive; on Linux
// the backend keeps them in a small file of its own.
class Registry {
 public:
  virtual ~Registry() = default;
  virtual Result<void> create_key(std::string_view key) = 0;
  virtual Result<void> set_string(std::string_view key, std::string_view name,
                                  std::string_view value) = 0;
  virtual std::optional<std::string> get_string(std::string_view key, std::string_view name) = 0;
  virtual std::optional<std::uint32_t> get_dword(std::string_view key, std::string_view name) = 0;
};

}  // namespace mirval::platform
