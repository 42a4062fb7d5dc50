#include "shell/shell_commands.h"

#include "core/app.h"
#include "platform/ui_thread.h"

namespace mirval {

Result<json> set_busy(App& app, bool busy) {
  platform::assert_ui_thread();
  // Read by the update loop with no other data depending on it, so relaxed order serves.
  app.context().busy_flag.store(busy, std::memory_order_relaxed);
  return json(nullptr);
}

}  // namespace mirval
