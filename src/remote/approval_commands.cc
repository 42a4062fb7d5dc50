// The approval page's two commands, declared with the other service-connection commands.

#include "platform/ui_thread.h"
#include "remote/remote_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "common/base64.h"
#include "common/file_io.h"
#include "core/app.h"
#include "core/ui_language.h"
#include "remote/profile.h"
#include "remote/remote_state.h"
#include "remote/step_approval.h"

namespace mirval::remote {

Result<json> approval_click(App& app, std::string decision) {
  platform::assert_ui_thread();
  auto taken = app.state<RemoteState>()->approval_reply.with_lock(
      [](std::optional<ApprovalSender>& slot) { return std::exchange(slot, std::nullopt); });
  // A waiter that is gone already makes the send fail, which changes nothing.
  if (taken) (void)taken->send(click_outcome(decision));
  return json(nullptr);
}

Result<json> approval_context(App& app) {
  platform::assert_ui_thread();
  auto state = app.state<RemoteState>();
  json context = state->approval_request.get().value_or(json::object());
  if (!context.is_object()) context = json::object();
  context["ai_name"] = state->ai_name.get();
  context["lang"] = ui_locale(app);
  if (auto avatar = state->ai_avatar.get()) {
    if (auto bytes = read_file(*avatar, MAX_AVATAR_BYTES))
      context["ai_avatar"] = "data:image/png;base64," + base64_encode(*bytes);
  }
  return context;
}

}  // namespace mirval::remote
