/*
 * Fills the buffer from getrandom, looping because one call may return fewer bytes than asked,
 * retrying on EINTR and returning any other errno as the error.
 */
#include <sys/random.h>
#include <cerrno>

#include "platform/gtk/gtk_factories.h"

namespace mirval::platform::gtk {
namespace {

class GtkRandom final : public RandomSource {
 public:
  Result<void> fill(std::uint8_t* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::getrandom(data + done, size - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error::from_errno(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<RandomSource> make_gtk_random() { return std::make_unique<GtkRandom>(); }

}  // namespace mirval::platform::gtk
