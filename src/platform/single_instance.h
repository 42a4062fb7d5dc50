#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

enum class InstanceRole { Primary, Secondary };

// One running instance per user session.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  using Handler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  // Becomes the running instance (later launches reach `handler` on the UI thread), or hands
  // `args` and `cwd` to the running one and reports Secondary.
  virtual Result<InstanceRole> acquire(const std::vector<std::string>& args,
                                       const std::string& cwd, Handler handler) = 0;
};

}  // namespace mirval::platform
