// The approval page's two commands, declared with the other service-connection commands.

#include <optional>
#include <string>

#include "common/file_io.h"
#include "lib/app.h"
#include "lib/ui_language.h"
#include "remote/remote_commands.h"
#include "remote/remote_state.h"
#include "remote/step_approval.h"

#include <sodium.h>

namespace mirval::remote {
namespace {

// Standard Base64 with padding: https://www.rfc-editor.org/rfc/rfc4648#section-4
std::string base64(std::string_view bytes) {
  constexpr int VARIANT = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), VARIANT), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), VARIANT);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

Result<json> approval_click(App& app, std::string decision) {
  auto taken = app.state<RemoteState>()->approval_reply.with_lock(
      [](std::optional<ApprovalSender>& slot) { return std::exchange(slot, std::nullopt); });
  // A waiter that is gone already makes the send fail, which changes nothing.
  if (taken) (void)taken->send(click_outcome(decision));
  return json(nullptr);
}

Result<json> approval_context(App& app) {
  auto state = app.state<RemoteState>();
  json context = state->approval_request.get().value_or(json::object());
  if (!context.is_object()) context = json::object();
  context["ai_name"] = state->ai_name.get();
  context["lang"] = ui_locale(app);
  if (auto avatar = state->ai_avatar.get()) {
    if (auto bytes = read_file(*avatar))
      context["ai_avatar"] = "data:image/png;base64," + base64(*bytes);
  }
  return context;
}

}  // namespace mirval::remote
