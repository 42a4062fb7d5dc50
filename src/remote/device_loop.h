#pragma once

namespace mirval {
class App;
}

namespace mirval::remote {

// The background loop of presence, profile and remote tasks. Runs until the clock shuts down.
void device_loop(App& app);

}  // namespace mirval::remote
