#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirval {
class App;
}

namespace mirval::update {

// A dismissal holds the background checks back for this long.
inline constexpr std::int64_t SNOOZE_SECONDS = 86400;

// The folder of the update log, the snooze file and the downloaded installer: the program's
// local folder, or, when that cannot be resolved, the user's own private folder in the temporary
// folder; none when that is not the user's (another user made it first). Any thread.
std::optional<std::string> update_dir(App& app);
std::optional<std::string> update_log_path(App& app);
std::optional<std::string> update_later_path(App& app);

// Appends "<unix seconds> <message>\n" to the update log, creating it when missing; a failure is
// dropped. Blocks briefly; any thread.
void append_update_log(App& app, std::string_view message);

// The moment of a dismissal from the snooze file's trimmed text: decimal digits with an optional
// leading "+"; none for anything else.
std::optional<std::uint64_t> parse_snooze(std::string_view text);

// True while a dismissal less than a day old stands; one in the future counts as fresh, unless it
// lies more than a day ahead, which is no snooze. A file that is missing, unreadable or does not
// parse is no snooze. Any thread.
bool snooze_stands(App& app);

// Writes the current unix seconds to the snooze file; a failure is ignored. Any thread.
void write_snooze(App& app);

}  // namespace mirval::update
