#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform::gtk {

// The folder of the instance socket: $XDG_RUNTIME_DIR when it is an absolute path to a folder
// of the user's own that only the user may enter (as the base-directory spec promises), else
// "<tmp>/<app_id>-<uid>", made 0700 and refused when it is anything but the user's own 0700
// folder (a link, another owner, wider rights).
Result<std::string> instance_dir(const std::string& app_id, const std::string& tmp_dir);

// The folder the backend uses: instance_dir, or, when the temporary folder's one is refused
// (another user may have made it first), "<cache_dir>/<app_id>-instance" under the same rule,
// a place in the user's own home that nobody else can make. Fails only when neither is usable.
Result<std::string> choose_instance_dir(const std::string& app_id, const std::string& tmp_dir,
                                        const std::string& cache_dir);

// The hand-over message: a 4-byte big-endian length, then {"args": [...], "cwd": "..."}, with
// "activation_token": "..." when the later launch was given one to raise the window with. The
// running instance answers it with HAND_OVER_ACK, and the later launch confirms with the same
// byte before it ends; only a confirmed message is carried out.
std::string encode_hand_over(const std::vector<std::string>& args, const std::string& cwd,
                             const std::optional<std::string>& activation_token = std::nullopt);
struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
  std::optional<std::string> activation_token;
};
// The message body (without the length); fails on anything but that object. A token that is
// not a valid one (valid_activation_token) is left out, and the rest still holds.
Result<HandOver> decode_hand_over(std::string_view body);

constexpr std::size_t MAX_HAND_OVER = 1 << 20;
constexpr char HAND_OVER_ACK = '1';

// A later launch keeps trying to hand over this long (connecting again while the running
// instance's socket is missing, busy or refuses, and waiting for its answer) before it gives up.
constexpr int HAND_OVER_LIMIT_MS = 15000;
// A connection to the running instance must deliver its message and its confirmation within
// this time.
constexpr int CONNECTION_DEADLINE_S = 5;
// At most this many hand-over connections are open at once; more are closed on arrival.
constexpr std::size_t MAX_CONNECTIONS = 32;
// After a failed accept (no descriptor left) the listener rests this long before it tries again.
constexpr int ACCEPT_BACKOFF_MS = 250;

}  // namespace mirval::platform::gtk
