#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace mirval {
class App;
}

namespace mirval::files {

// A page reads a whole file in one reply, so larger files are refused.
inline constexpr std::size_t MAX_PAGE_READ_BYTES = 5 * 1024 * 1024;

// The page commands that only look, as the command router calls them. Blocks; run on the pool.
Result<ordered_json> fs_list(App& app, std::string dir);
Result<json> fs_read(App& app, std::string path);
Result<ordered_json> fs_stat(App& app, std::string path);
Result<ordered_json> fs_activity(App& app, std::uint64_t limit);

}  // namespace mirval::files
