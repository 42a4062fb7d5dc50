#include "remote/remote_commands.h"

#include "common/text.h"
#include "common/url.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "platform/platform.h"
#include "remote/api_client.h"
#include "remote/remote_state.h"
#include "remote/session_reset.h"
#include "remote/session_token.h"

namespace mirval::remote {
namespace {

enum class TokenChange { Unchanged, SameUser, NewUser };

// Whether the page at `url` lies on the service's domain: the domain itself or a subdomain.
bool on_service_domain(App& app, const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  const std::string host = parsed->hostname();
  const std::string& domain = service_config(app).service_domain;
  return host == domain || ends_with(host, "." + domain);
}

}  // namespace

Result<json> set_auth_token(App& app, std::string token) {
  if (trim_white_space(lossy_utf8(token)).empty()) return json(nullptr);
  auto state = app.state<RemoteState>();
  // Compared and stored as received, untrimmed. The held token's user id is read under the
  // lock, so the decision and the store cannot interleave with another change.
  const TokenChange change = state->token.with_lock([&](std::optional<std::string>& held) {
    if (held && *held == token) return TokenChange::Unchanged;
    TokenChange result = TokenChange::SameUser;
    if (held) {
      // A held token without a user id cannot tell a change of user, so it never resets.
      if (auto old_user = jwt_subject(*held)) {
        auto new_user = jwt_subject(token);
        if (!new_user || *new_user != *old_user) result = TokenChange::NewUser;
      }
    }
    held = token;
    return result;
  });
  if (change == TokenChange::Unchanged) return json(nullptr);
  if (change == TokenChange::NewUser) close_session_windows(app);
  // Written only while this token is still held: a 401 or a completed sign-in during the reset
  // changed the session since, and wrote or deleted the file itself under the same lock.
  const auto sealed = seal_token(app, token);
  state->token.with_lock([&](std::optional<std::string>& held) {
    if (held && *held == token) write_sealed_token(app, sealed);
  });
  state->wake.notify();
  return json(nullptr);
}

Result<json> restore_token(App& app, std::string window) {
  auto url = app.platform().windows->current_url(window);
  if (!url || !on_service_domain(app, *url)) return json("");
  auto state = app.state<RemoteState>();
  if (!state->restore_pending.exchange(false)) return json("");
  if (auto held = current_token(app)) return json(*held);
  if (auto stored = load_token(app)) return json(*stored);
  return json("");
}

Result<json> clear_session(App& app) {
  sign_out(app);
  close_session_windows(app);
  return json(nullptr);
}

}  // namespace mirval::remote
