#include "remote/device_loop.h"

namespace mirval::remote {

// FIXME: presence, profile and remote tasks.
void device_loop(App&) {}

}  // namespace mirval::remote
