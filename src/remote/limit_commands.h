#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirval::remote {

// The parts of the device-limit commands that need no application handle. The commands
// themselves are declared with the other service-connection commands.

inline constexpr std::string_view DEVICES_PATH = "/api/devices?all=1";

// The limit page's context from the kept device-limit reply (an object, {} when none is kept),
// the devices reply and the profile reply (none when the request got no reply). This PC's
// entries are left out of "devices". Keys in ascending byte order.
json build_limit_context(const json& kept, const std::optional<json>& devices,
                         const std::optional<json>& profile, std::string_view device_id,
                         std::string_view lang, std::string_view region);

// The id text of a JSON value: a string itself, a number its JSON number text; none otherwise.
std::optional<std::string> id_text(const json& id);

// 1 to 128 bytes of A-Z, a-z, 0-9, ".", "_" and "-", and not dots only: "." and ".." would name
// another path once the address is resolved.
bool is_valid_device_id(std::string_view id);

// The DELETE paths for disconnecting `kind` ("device", "tv", "app", "alexa", compared exactly)
// with `id`; each id is one percent-encoded path segment. Empty when there is nothing to send.
std::vector<std::string> disconnect_paths(std::string_view kind, const json& id);

}  // namespace mirval::remote
