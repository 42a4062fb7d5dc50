/*
 * Fills buffers with real kernel randomness through getrandom, unless the recorder holds a failure
 * for "random.fill".
 */
#include "platform/headless/headless_random.h"

#include <sys/random.h>
#include <cerrno>

namespace mirval::platform::headless {

Result<void> HeadlessRandom::fill(std::uint8_t* data, std::size_t size) {
  if (auto f = m_recorder.failure("random.fill")) return *f;
  std::size_t done = 0;
  // getrandom may return fewer bytes than requested, so the loop resumes at the offset reached. A
  // size of 0 returns at once.
  while (done < size) {
    ssize_t n = ::getrandom(data + done, size - done, 0);
    if (n < 0) return Error::from_errno(errno);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace mirval::platform::headless
