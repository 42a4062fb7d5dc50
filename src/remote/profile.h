#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace mirval {
class App;
}

namespace mirval::remote {

inline constexpr std::string_view PROFILE_PATH = "/auth/me";

// An avatar is shown at most a few hundred pixels wide (the approval window, the toast logo),
// and the approval page gets it inline as Base64 with every context: a 1024-pixel PNG of a
// photo fits well within 4 MiB, and nothing larger is worth holding.
inline constexpr std::size_t MAX_AVATAR_BYTES = std::size_t{4} << 20;

// What the profile reply says of the assistant.
struct AssistantProfile {
  // "ai_name" trimmed of Unicode White_Space; "MIRVAL" when missing, not a string or blank.
  std::string name;
  // The compact JSON text of "ai_avatar_v" (a string with its quote marks); none when missing.
  std::optional<std::string> avatar_version;
  // "ai_avatar_url" when it is a string, else "".
  std::string avatar_url;
};

AssistantProfile read_assistant_profile(const json& reply);

// The avatar's address: one that begins with "http" (case-sensitive) as it is, one that begins
// with "/" after the web-app origin, any other after the origin and "/". `url` is not empty.
std::string avatar_address(std::string_view web_origin, std::string_view url);

// Asks the service for the profile and stores the assistant's name from every reply. The
// avatar is streamed to "ai_avatar.png" in the local folder when the reply gives an address
// and a version other than the one recorded; the path and version are recorded only once the
// file is in place, so a failed download is tried again at the next refresh. An image past
// MAX_AVATAR_BYTES leaves no file and no path, and only its version is recorded, so it is not
// fetched again until the service names another. Blocks; run on the pool.
void refresh_profile(App& app);

}  // namespace mirval::remote
