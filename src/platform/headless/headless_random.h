/*
 * A random source for tests that yields real random bytes; the recorder is consulted only to
 * inject a failure.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/headless/recorder.h"
#include "platform/random_source.h"

namespace mirval::platform::headless {

class HeadlessRandom final : public RandomSource {
 public:
  explicit HeadlessRandom(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> fill(std::uint8_t* data, std::size_t size) override;

 private:
  Recorder& m_recorder;
};

}  // namespace mirval::platform::headless
