#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::remote {

// "token.bin" holds exactly the sealed form of the token's UTF-8 bytes, as the platform's data
// protection gives it: nothing before or after it. Any thread.

// "token.bin" in the local folder.
std::string token_path(App& app);

// Seals and writes "token.bin" (0600, replaced whole). When sealing fails nothing is written:
// the token is never stored in the clear, and the file saved before stays. A failure is logged.
void save_token(App& app, std::string_view token);

// Seals `token` in the background, since sealing may wait on the desktop's key store, and writes
// it only while it is still the token held: a sign-out or another token since changed the
// session, and wrote or deleted the file itself under the same lock. Never waits; any thread.
void save_held_token(App& app, const std::string& token);

// The token in "token.bin", taken unchanged; none when the file is missing or unreadable, does
// not unseal for this user, or is not UTF-8. A token opened under a retired key is sealed again
// afterwards, by work queued behind the caller's: the caller has it before the key store is
// asked anything that may wait (an unlock prompt for the new key).
std::optional<std::string> load_token(App& app);

// The user id: member "sub" of the JWT payload (the second "."-separated part, base64url
// without padding, RFC 4648 section 5: https://www.rfc-editor.org/rfc/rfc4648#section-5). A
// string gives its text, a whole number in the signed 64-bit range its decimal text; anything
// else, or a payload that does not decode, gives none. No signature is checked.
std::optional<std::string> jwt_subject(std::string_view token);

}  // namespace mirval::remote
