#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace mirval {
class App;
namespace platform {
class Environment;
}
}  // namespace mirval

namespace mirval::remote {

inline constexpr std::string_view PRESENCE_PATH = "/assistant/ext-presence";

// True only when `reply` is an object whose `member` is the JSON boolean true; a missing
// member, null or any other value counts as false.
bool reply_says(const json& reply, std::string_view member);

// The name this PC is shown under: COMPUTERNAME when it is set (an empty value unchanged), or
// "Windows PC" when its value is not UTF-8; while it is unset, the host name, or "Windows PC"
// when the host name is empty or not UTF-8.
std::string presence_name(platform::Environment& env);

// The heartbeat's body, built anew each time: browser, caps ["files"], device_id, name, root
// (the authorized folders in list order) and ua ("MirvalDesktop/<version>"), keys in ascending
// byte order. Any thread.
json presence_body(App& app);

// Sends the heartbeat. None covers no token, no connection, a status outside 2xx and a body
// that is not JSON; a 401 signs out. Blocks; run on the pool.
std::optional<json> post_presence(App& app);

// "This PC was disconnected in the MIRVAL panel." in the language of `locale`: Portuguese for
// "pt" (Brazilian too), Spanish for "es", English otherwise.
std::string_view revoked_notice_for_locale(std::string_view locale);

// Shows the disconnected notice under the title "MIRVAL"; a failure is ignored. Any thread.
void notify_device_revoked(App& app);

}  // namespace mirval::remote
