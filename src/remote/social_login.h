#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirval {
class App;
struct PendingPair;
}  // namespace mirval

namespace mirval::remote {

// A social sign-in pairs this program with the service: the service hands out a pairing code
// and the provider's sign-in address, the person signs in there (in the system browser or in
// the window "pair"), and polling the code yields the session token. The command itself is
// `social_login` in remote_commands.h.

// A pairing may still complete for this long after it was started.
inline constexpr std::chrono::seconds PAIR_LIFETIME{540};
inline constexpr std::chrono::seconds POLL_INTERVAL{2};
// How long one sign-in polls before it gives up.
inline constexpr std::chrono::seconds SIGN_IN_DEADLINE{300};

inline constexpr std::string_view PAIR_START_PATH = "/auth/pair";

// The error codes of a sign-in that did not complete.
inline constexpr std::string_view BAD_PROVIDER = "bad_provider";
inline constexpr std::string_view NETWORK = "network";
inline constexpr std::string_view PAIR_START = "pair_start";
inline constexpr std::string_view BAD_JSON = "bad_json";
inline constexpr std::string_view PAIR_FIELDS = "pair_fields";
inline constexpr std::string_view SUPERSEDED = "superseded";
inline constexpr std::string_view TIMEOUT = "timeout";

// The provider named by `text` with surrounding white space removed and in lower case:
// "google", "amazon", "apple" or "microsoft"; none for anything else.
std::optional<std::string> sign_in_provider(std::string_view text);

// Apple and Microsoft sign in in the window "pair"; Google and Amazon in the system browser.
bool signs_in_window(std::string_view provider);

// The start reply's sign-in address made absolute: text beginning with "http" unchanged, a
// path beginning with "/" after the web-app origin, any other text after the origin and "/".
std::string pair_address(std::string_view web_origin, std::string_view url);

// The poll's path: "/auth/pair/" and the code percent-encoded as one path segment, so no code
// can reach another route of the service
// (https://url.spec.whatwg.org/#component-percent-encode-set).
std::string pair_poll_path(std::string_view code);

// Removes the pairings aged PAIR_LIFETIME or more at monotonic time `now`.
void drop_expired_pairs(std::vector<PendingPair>& pairs, std::chrono::milliseconds now);

// The page the main window opens after a sign-in: `next` when it lies on the web app (the
// origin followed by "/"), else the account's dashboard in `ui_language`; the token is added
// as the query pair "_at" when the address parses as a URL.
std::string sign_in_next_address(std::string_view web_origin,
                                 const std::optional<std::string>& next,
                                 std::string_view ui_language, std::string_view token);

// The script that hands the token to the web app in the main window (local storage "token" and
// "access_token", only while the page is on `web_origin`, an origin as the page's
// location.origin writes it) and loads `next_address`. All go in as JSON string literals.
std::string hand_over_script(std::string_view token, std::string_view next_address,
                             std::string_view web_origin);

// The window "pair" on `url`: an open one is sent there and focused, otherwise it is built; an
// address that does not parse and every failure are ignored. UI thread.
void open_pair_window(App& app, std::string_view url);

// Closes the window "pair" when it is open, then focuses "main"; failures are ignored. UI
// thread.
void close_pair_window(App& app);

// Posts close_pair_window to the UI thread. Any thread.
void close_pair_window_async(App& app);

// Ends a sign-in with `token`: the pending pairings are forgotten, the token is stored and
// held, the device loop is woken, and the main window gets the hand-over script and comes
// forward (posted to the UI thread). Any thread.
void complete_sign_in(App& app, const std::string& token, const std::optional<std::string>& next);

}  // namespace mirval::remote
