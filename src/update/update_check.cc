#include "update/update_state.h"

namespace mirval::update {

// FIXME: checks against the service and the store.
void update_check_loop(App&, bool) {}

}  // namespace mirval::update
