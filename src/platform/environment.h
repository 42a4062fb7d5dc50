#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirval::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) = 0;
  // COMPUTERNAME when set, else the host name.
  virtual std::string computer_name() = 0;
};

}  // namespace mirval::platform
