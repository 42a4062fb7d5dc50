#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace mirval::platform::headless {

// Variables set by the test first, then the process environment.
class HeadlessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) override;
  std::string computer_name() override;
  void set(std::string name, std::optional<std::string> value);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> m_overrides;
};

}  // namespace mirval::platform::headless
