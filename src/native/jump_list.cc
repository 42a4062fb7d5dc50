#include "native/jump_list.h"

#include "lib/app.h"
#include "platform/platform.h"

namespace mirval::native {

// FIXME: build the five jump-list tasks.
void schedule_jump_list(App& app) {
  app.platform().event_loop->post([] {});
}

}  // namespace mirval::native
