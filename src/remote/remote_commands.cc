#include "remote/remote_commands.h"

#include "common/failure.h"
#include "common/file_io.h"
#include "common/text.h"
#include "common/url.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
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
  platform::assert_ui_thread();
  if (trim_white_space(lossy_utf8(token)).empty()) return json(nullptr);
  auto state = app.state<RemoteState>();
  // Compared and stored as received, untrimmed. The held token's user id is read under the
  // lock, so the decision and the store cannot interleave with another change.
  bool had_token = false;
  const TokenChange change = state->token.with_lock([&](std::optional<std::string>& held) {
    if (held && *held == token) return TokenChange::Unchanged;
    had_token = held.has_value();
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
  // A change of the token held is the user's own act: a keyring they left locked may ask again.
  if (change == TokenChange::NewUser || had_token)
    app.platform().data_protection->allow_unlock_prompt();
  // Sealed in the background, since sealing may wait on the desktop's key store; written only while
  // this token is still held: a 401 or a completed sign-in during the reset changed the session
  // since, and wrote or deleted the file itself under the same lock.
  app.platform().data_protection->run_in_background([&app, state, token] {
    const auto sealed = seal_token(app, token);
    state->token.with_lock([&](std::optional<std::string>& held) {
      if (held && *held == token) write_sealed_token(app, sealed);
    });
  });
  state->wake.notify();
  return json(nullptr);
}

Result<json> restore_token(App& app, std::string window) {
  platform::assert_ui_thread();
  auto url = app.platform().windows->current_url(window);
  if (!url || !on_service_domain(app, *url)) return json("");
  auto state = app.state<RemoteState>();
  // Still opening: the page is reloaded once the token opened, and asks again.
  if (state->token_opening.load() && !current_token(app)) return json("");
  if (!state->restore_pending.exchange(false)) return json("");
  // The saved token, opened at start-up, is the one held unless the session changed since.
  if (auto held = current_token(app)) return json(*held);
  return json("");
}

void restore_saved_token(App& app) {
  auto state = app.state<RemoteState>();
  state->token_opening.store(true);
  app.platform().data_protection->run_in_background([&app, state] {
    const bool saved = path_exists(token_path(app));
    std::optional<std::string> token = load_token(app);
    bool taken = false;
    if (token) {
      state->token.with_lock([&](std::optional<std::string>& held) {
        // A sign-out deleted the file and a sign-in holds its own token: either wins.
        if (held || !path_exists(token_path(app))) return;
        held = std::move(token);
        taken = true;
      });
    }
    state->token_opening.store(false);
    if (saved && !taken && app.platform().data_protection->unlock_refused())
      notify_keyring_locked(app);
    if (!taken) return;
    state->wake.notify();
    app.platform().event_loop->post([&app, state] {
      if (!state->restore_pending.load()) return;
      auto& windows = *app.platform().windows;
      if (!windows.exists("main")) return;
      // The page asked before the token was there and got nothing; its next load asks again.
      auto url = windows.current_url("main");
      if (url && on_service_domain(app, *url))
        ignore_failure(windows.reload("main"), "the main window was not reloaded");
    });
  });
}

Result<json> clear_session(App& app) {
  platform::assert_ui_thread();
  sign_out(app);
  close_session_windows(app);
  return json(nullptr);
}

}  // namespace mirval::remote
