#include "remote/remote_task.h"

namespace mirval::remote {

// FIXME: the steps of a remote task and their approvals are not run yet; a task ends at once.
void run_remote_task(App&, json) {}

}  // namespace mirval::remote
