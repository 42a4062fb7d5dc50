#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/failure.h"
#include "common/json.h"
#include "common/locked.h"
#include "remote/approval_slot.h"
#include "remote/http_client.h"

namespace mirval::remote {

// The service-connection state, registered once by setup. No lock is held across a request, a
// wait or a call into another module.
struct RemoteState {
  // This PC's id; never changes.
  std::string device_id;
  // The shared client of the service connection; safe for concurrent use.
  std::shared_ptr<HttpClient> http_client;
  // The session token exactly as the page or the sign-in gave it (untrimmed); none while signed
  // out.
  Locked<std::optional<std::string>> token;
  // Wakes the device loop; keeps one pending wake.
  Wake wake;
  Locked<std::string> ai_name{std::string("MIRVAL")};
  // The saved avatar image and its version.
  Locked<std::optional<std::string>> ai_avatar;
  Locked<std::optional<std::string>> ai_avatar_v;
  // Set once when the web view's stored data was wiped at start, so the token can be handed
  // back to the web app one time; swapped to false by the one caller that gets it. A page that
  // asks while no token is held leaves it set: a key store that answers later (started after the
  // program, or unlocked late) still gives the page its session. Cleared once the page has a
  // session of its own (its token, or a sign-in's hand-over).
  std::atomic<bool> restore_pending{false};
  // Set when a page of the service showed it holds no session (it asked for the saved one and
  // got none, or signed out); taken by the next token it reports, which is then the owner's own
  // sign-in rather than a token the page kept or renewed.
  std::atomic<bool> page_signed_out{false};
  // The sending end for the step that waits for the owner's click; empty when none waits.
  Locked<std::optional<ApprovalSender>> approval_reply;
  // What the approval page shows: the last step put to the owner on this PC (never emptied).
  Locked<std::optional<json>> approval_request;
  // Raised on the UI thread: once the session's windows are closed (the shell clears the unread
  // badge and the toasts), and after the account's language changed (the shell rebuilds the
  // tray's menu). Set at start-up, before any task runs; remote knows nothing of who listens.
  std::function<void()> on_session_closed;
  std::function<void()> on_language_changed;
  // The service says "revoked" at every pass until the PC is let in again; a desktop that
  // refuses the notice each time is written to the log once.
  FailureStreak revoked_notice_failures;
};

}  // namespace mirval::remote
