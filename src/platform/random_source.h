#pragma once

#include <cstddef>
#include <cstdint>

#include "common/result.h"

namespace mirval::platform {

// The system's cryptographic random source. Any thread.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual Result<void> fill(std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace mirval::platform
