#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirval {
class App;
}

namespace mirval::remote {

// "token.bin" holds exactly the sealed form of the token's UTF-8 bytes, as the platform's data
// protection gives it: nothing before or after it. Any thread.

// "token.bin" in the local folder.
std::string token_path(App& app);

// Seals and writes "token.bin" (0600, replaced whole). When sealing fails nothing is written:
// the token is never stored in the clear. A failed write is ignored.
void save_token(App& app, std::string_view token);

// The two halves of save_token, for callers that store the token in RemoteState too: the file
// must follow the held token, so it is written (and deleted) only under the token lock, while
// sealing may wait for the desktop's key store and so runs with no lock held.
// The sealed form of `token`; none when sealing fails.
std::optional<std::string> seal_token(App& app, std::string_view token);
// Writes sealed bytes as "token.bin" (0600, replaced whole). Without them (sealing failed) the
// file is removed, so no older token outlives the one now held. Failures are ignored.
void write_sealed_token(App& app, const std::optional<std::string>& sealed);

// The token in "token.bin", taken unchanged; none when the file is missing or unreadable, does
// not unseal for this user, or is not UTF-8.
std::optional<std::string> load_token(App& app);

// The user id: member "sub" of the JWT payload (the second "."-separated part, base64url
// without padding, RFC 4648 section 5: https://www.rfc-editor.org/rfc/rfc4648#section-5). A
// string gives its text, a whole number in the signed 64-bit range its decimal text; anything
// else, or a payload that does not decode, gives none. No signature is checked.
std::optional<std::string> jwt_subject(std::string_view token);

}  // namespace mirval::remote
