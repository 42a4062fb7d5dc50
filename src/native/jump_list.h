#pragma once

namespace mirval {
class App;
}

namespace mirval::native {

// Queues a rebuild of the jump list on the UI thread.
void schedule_jump_list(App& app);

}  // namespace mirval::native
