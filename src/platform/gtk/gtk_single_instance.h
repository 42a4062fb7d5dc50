#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform::gtk {

// The folder of the instance socket: $XDG_RUNTIME_DIR when it is an absolute path to a folder
// of the user's own that only the user may enter (as the base-directory spec promises), else
// "<tmp>/<app_id>-<uid>", made 0700 and refused when it is anything but the user's own 0700
// folder (a link, another owner, wider rights).
Result<std::string> instance_dir(const std::string& app_id, const std::string& tmp_dir);

// The hand-over message: a 4-byte big-endian length, then {"args": [...], "cwd": "..."}.
std::string encode_hand_over(const std::vector<std::string>& args, const std::string& cwd);
struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};
// The message body (without the length); fails on anything but that object.
Result<HandOver> decode_hand_over(std::string_view body);

constexpr std::size_t MAX_HAND_OVER = 1 << 20;

}  // namespace mirval::platform::gtk
