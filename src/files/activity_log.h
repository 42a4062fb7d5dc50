#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirval {
class App;
}

namespace mirval::files {

// One line of "fs-activity.jsonl": {"action":…,"detail":…,"ok":…,"ts":…} and "\n".
std::string activity_line(std::string_view action, std::string_view detail, bool ok,
                          std::int64_t unix_seconds);

// The line for an action at the clock's current time, appended to the program's log. Any thread.
void log_fs_activity(App& app, std::string_view action, std::string_view detail, bool ok);

// The page's reads of the log take its lines from its last this many bytes: the reply is held
// in memory whole, and a log the program wrote reaches this only after millions of lines.
inline constexpr std::size_t MAX_ACTIVITY_READ_BYTES = std::size_t{256} << 20;

// The last `limit` lines of `file`, oldest first, as their raw text; a "\r" before a line end
// is dropped and a final line end opens no empty line. Reads backwards from the end only as far
// as the lines asked for; a missing or unreadable file, or bytes that are not UTF-8 in the part
// read, give no lines, as does anything but a regular file (a FIFO is never waited on).
std::vector<std::string> last_activity_lines(const std::string& file, std::size_t limit);
// The same lines, each given to `take` in order without being copied first. False where
// last_activity_lines gives none; `take` may then have had some lines already, to be dropped.
bool for_each_last_activity_line(const std::string& file, std::size_t limit,
                                 const std::function<void(std::string_view)>& take);
// How the reply text below is built on several threads: pieces of the log of at least
// `min_piece` bytes, at most `max_pieces` of them.
struct ReplySplit {
  std::size_t min_piece;
  unsigned max_pieces;
};
ReplySplit default_reply_split();
// The same lines as the compact JSON text of an array of strings, written straight from the
// file's bytes (each line escaped as one string, no value per line built), in pieces that follow
// one another; "[]" where last_activity_lines gives none. The pieces joined are the same text as
// dump_json of last_activity_lines' array.
std::vector<std::vector<std::uint8_t>> activity_reply_text(
    const std::string& file, std::size_t limit, const ReplySplit& split = default_reply_split());

}  // namespace mirval::files
