#pragma once

#include "common/json.h"

namespace mirval {
class App;
}

namespace mirval::remote {

// Runs one remote task the service handed out in a poll reply, with its steps and approvals,
// and returns when the task has ended. The device loop calls it and waits, so at most one task
// runs at a time. Blocks; run on the pool.
void run_remote_task(App& app, json task);

}  // namespace mirval::remote
