#pragma once

#include <optional>

#include "common/json.h"
#include "common/locked.h"

namespace mirval {
class App;
}

namespace mirval::update {

struct UpdateState {
  // The update found by the last check that found one: the service's whole reply, or the
  // store's {"count", "mandatory", "store": true}. Never cleared; a check that finds nothing
  // leaves it.
  Locked<std::optional<json>> pending;
};

// The background update checks: the first 8 s after start, then every 21600 s, each skipped
// while a snooze stands; a packaged install asks the store, any other the service. Runs until
// the clock shuts down. Blocks; run on the pool.
void update_check_loop(App& app, bool packaged);

}  // namespace mirval::update
