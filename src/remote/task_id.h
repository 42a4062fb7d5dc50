#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace mirval::remote {

// The id of a remote task, as the poll reply's task carries it: a non-empty string. "." and ".."
// are refused as well: in a URL path they are dot segments, which the HTTP client resolves, so
// the request would reach another endpoint of the service. Gives "" for an unusable id.
std::string usable_task_id(const json& task);

// `task_id` as one path segment: every byte that could end or add a segment, start a query or a
// fragment is percent-encoded.
std::string task_path_segment(std::string_view task_id);

}  // namespace mirval::remote
