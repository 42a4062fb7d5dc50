#pragma once

#include <optional>

#include "common/json.h"
#include "common/locked.h"

namespace mirval {
class App;
}

namespace mirval::update {

struct UpdateState {
  // The update found by the last check: the service's answer or the store's result.
  Locked<std::optional<json>> pending;
};

// The background update checks. Runs until the clock shuts down.
void update_check_loop(App& app, bool packaged);

}  // namespace mirval::update
