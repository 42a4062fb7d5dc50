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
  // The page has a session of its own now: the saved one is not handed back over it.
  state->restore_pending.store(false);
  if (change == TokenChange::NewUser) close_session_windows(app);
  // The owner's own act may ask a keyring they left locked once more: a new user, or a sign-in on
  // a page that showed it had no session. A renewal of the held token, or the token a page kept
  // from an earlier run, never prompts.
  const bool signed_in_on_page = state->page_signed_out.exchange(false);
  if (change == TokenChange::NewUser || signed_in_on_page)
    app.platform().data_protection->allow_unlock_prompt();
  // A 401 or a completed sign-in during the reset changed the session since: the file follows
  // what is held.
  save_held_token(app, token);
  state->wake.notify();
  return json(nullptr);
}

Result<json> restore_token(App& app, std::string window) {
  platform::assert_ui_thread();
  auto url = app.platform().windows->current_url(window);
  if (!url || !on_service_domain(app, *url)) return json("");
  auto state = app.state<RemoteState>();
  // The saved token, opened at start-up, is the one held unless the session changed since. With
  // none held (still opening, or the key store not there yet) the hand-back waits: the page is
  // reloaded once a token opened, and asks again.
  auto held = current_token(app);
  if (held && state->restore_pending.exchange(false)) {
    state->page_signed_out.store(false);
    return json(*held);
  }
  // The page asks only while it holds no session.
  state->page_signed_out.store(true);
  return json("");
}

namespace {

// Opens the saved token in the background and hands it to the main window's page, unless a token
// is held by then (the page's own, or a sign-in): that one wins, and nothing is asked of the key
// store for the file.
void open_saved_token(App& app) {
  auto state = app.state<RemoteState>();
  app.platform().data_protection->run_in_background([&app, state] {
    const bool opening = path_exists(token_path(app)) && !current_token(app);
    std::optional<std::string> token;
    if (opening) token = load_token(app);
    bool taken = false;
    if (token) {
      state->token.with_lock([&](std::optional<std::string>& held) {
        // A sign-out deleted the file and a sign-in holds its own token: either wins.
        if (held || !path_exists(token_path(app))) return;
        held = std::move(token);
        taken = true;
      });
    }
    if (opening && !taken && app.platform().data_protection->unlock_refused())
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

}  // namespace

void restore_saved_token(App& app) {
  open_saved_token(app);
  // A key store that was not there yet (an autostart that won the race with the keyring's), or
  // that restarted: the saved session opens once it is there.
  app.platform().data_protection->on_key_store_appeared([&app] { open_saved_token(app); });
}

Result<json> clear_session(App& app) {
  platform::assert_ui_thread();
  app.state<RemoteState>()->page_signed_out.store(true);
  sign_out(app);
  close_session_windows(app);
  return json(nullptr);
}

}  // namespace mirval::remote
