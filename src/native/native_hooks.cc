/*
 * Forwards three steps to the functions installed in NativeState's hooks; a step that is not
 * installed does nothing.
 */
#include "native/native_hooks.h"

#include "core/app.h"
#include "native/native_state.h"

namespace mirval::native {
namespace {

// Returns a copy of the hooks taken under their lock, so the step runs on that copy.
NativeHooks hooks(App& app) { return app.state<NativeState>()->hooks.get(); }

}  // namespace

void attach_picked_files(App& app, const std::string& label, std::vector<std::string> paths) {
  if (auto step = hooks(app).attach_picked_files) step(app, label, std::move(paths));
}

void open_file_link(App& app, FileLink link) {
  if (auto step = hooks(app).open_file_link) step(app, std::move(link));
}

void run_manual_update_check(App& app, const std::string& label) {
  if (auto step = hooks(app).manual_update_check) step(app, label);
}

}  // namespace mirval::native
