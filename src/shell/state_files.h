#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirval {

class App;

inline constexpr std::string_view CACHE_REVISION = "2";

// The trimmed "device_id", or a new UUID v4 written there (without a line end) when the file is
// missing, unreadable, not UTF-8 or blank. A failing random source ends the process.
std::string read_or_create_device_id(App& app, const std::string& local_dir);

// The zoom factor stored in "zoom": only one of the zoom steps is taken, else 1.0.
double read_zoom(const std::string& local_dir);

// The account language stored in "account_lang", when it is exactly one of the four codes.
std::optional<std::string> read_account_language(const std::string& local_dir);

// True when "cache_rev" holds the current revision (surrounding white space allowed).
bool cache_revision_current(const std::string& local_dir);
void write_cache_revision(const std::string& local_dir);

}  // namespace mirval
