#include "files/activity_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "common/clock.h"
#include "common/failure.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/json_escape.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "core/app.h"
#include "files/files_state.h"

namespace mirval::files {
namespace {

constexpr std::size_t TAIL_BLOCK = 64 * 1024;

bool read_at(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

std::string activity_line(std::string_view action, std::string_view detail, bool ok,
                          std::int64_t unix_seconds) {
  json line = json::object();
  line["action"] = std::string(action);
  line["detail"] = std::string(detail);
  line["ok"] = ok;
  line["ts"] = std::max<std::int64_t>(unix_seconds, 0);
  return dump_json(line) + "\n";
}

void log_fs_activity(App& app, std::string_view action, std::string_view detail, bool ok) {
  auto state = app.state<FilesState>();
  state->activity_failures.ignore_failure(
      append_log_line(state->activity_file,
                      activity_line(action, detail, ok, app.clock().unix_seconds())),
      "the file activity was not logged");
}

namespace {

// Counted in runs of at most 255 bytes into a byte-wide counter, a loop the compiler turns into
// vector compares (std::count's wide counter keeps it from doing so).
std::size_t count_line_ends(std::string_view bytes) {
  std::size_t total = 0;
  while (!bytes.empty()) {
    const std::size_t run = std::min<std::size_t>(bytes.size(), 255);
    std::uint8_t in_run = 0;
    for (std::size_t i = 0; i < run; ++i) in_run += bytes[i] == '\n';
    total += in_run;
    bytes.remove_prefix(run);
  }
  return total;
}

// Where the last `limit` lines of the open file of `size` bytes begin: after the line end that
// closes the line before them. `limit` lines need `limit` line ends after that one, plus the
// file's own last line end when it has one. Goes back from the end through one reused block and
// counts a block's line ends at once where the wanted lines begin before it. The count saturates
// rather than wrapping to a small one. Nothing before `start`, where the log's first line
// begins, is read.
std::optional<off_t> last_lines_begin(int fd, off_t start, off_t size, std::size_t limit,
                                      std::string& block) {
  off_t pos = size;
  std::size_t line_ends = 0;
  std::size_t wanted = limit;
  while (pos > start) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(pos - start, TAIL_BLOCK));
    pos -= static_cast<off_t>(n);
    if (!read_at(fd, block.data(), n, pos)) return std::nullopt;
    if (pos + static_cast<off_t>(n) == size && block[n - 1] == '\n' && wanted != SIZE_MAX) ++wanted;
    const std::size_t in_block = count_line_ends(std::string_view(block.data(), n));
    if (wanted - line_ends > in_block) {
      line_ends += in_block;
      continue;
    }
    for (std::size_t left = n; left > 0;) {
      const void* end = ::memrchr(block.data(), '\n', left);
      left = static_cast<std::size_t>(static_cast<const char*>(end) - block.data());
      if (++line_ends == wanted) return pos + static_cast<off_t>(left) + 1;
    }
  }
  return start;
}

struct OpenLog {
  UniqueFd fd;
  // Where the first line that is read begins, and the log's end.
  off_t start = 0;
  off_t size = 0;
};

// The first line start at or after `from` (the log's end when no line begins there).
std::optional<off_t> next_line_start(int fd, off_t from, off_t size, std::string& block) {
  if (from == 0) return 0;
  for (off_t at = from - 1; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(size - at, TAIL_BLOCK));
    if (!read_at(fd, block.data(), n, at)) return std::nullopt;
    if (const void* end = std::memchr(block.data(), '\n', n))
      return at + (static_cast<const char*>(end) - block.data()) + 1;
    at += static_cast<off_t>(n);
  }
  return size;
}

// The log opened without waiting for a writer, and only as a regular file of the user's own not
// reached through a link (what the appends refuse is not shown as the log either), its lines
// taken from its last MAX_ACTIVITY_READ_BYTES only.
std::optional<OpenLog> open_log(const std::string& file, std::string& block) {
  OpenLog log{UniqueFd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))};
  struct stat st {};
  if (!log.fd.valid() || ::fstat(log.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid())
    return std::nullopt;
  log.size = st.st_size;
  if (log.size > static_cast<off_t>(MAX_ACTIVITY_READ_BYTES)) {
    auto start = next_line_start(log.fd.get(), log.size - static_cast<off_t>(MAX_ACTIVITY_READ_BYTES),
                                 log.size, block);
    if (!start) return std::nullopt;
    log.start = *start;
  }
  return log;
}

// The log opened, with where its last `limit` lines begin.
std::optional<std::pair<OpenLog, off_t>> open_log_tail(const std::string& file, std::size_t limit,
                                                       std::string& block) {
  auto log = open_log(file, block);
  if (!log) return std::nullopt;
  const auto begin = last_lines_begin(log->fd.get(), log->start, log->size, limit, block);
  if (!begin) return std::nullopt;
  return std::pair{std::move(*log), *begin};
}

// The reply's text as it grows. Its address space is reserved at once, for the usual share of
// escapes and more, and asked for in huge pages: the text is as large as the log, and fresh
// memory costs a page fault per 4 KiB page, which alone took several times the whole read.
// Room is zeroed only as it is needed, just before it is written.
class ReplyText {
 public:
  explicit ReplyText(std::size_t expected) {
    m_bytes.reserve(expected);
    constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(m_bytes.data());
    const std::uintptr_t from = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t to = (begin + m_bytes.capacity()) & ~(HUGE_PAGE - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  // Room for `n` more bytes from end() on.
  char* room(std::size_t n) {
    if (m_bytes.size() - m_used < n) {
      const std::size_t size = std::min(std::max(m_used + n, m_bytes.size() + STEP),
                                        std::max(m_used + n, m_bytes.capacity()));
      // The next pages are made present in one call rather than one fault each.
      if (size <= m_bytes.capacity())
        (void)::madvise(page_floor(m_bytes.data() + m_bytes.size()),
                        static_cast<std::size_t>(m_bytes.data() + size -
                                                 page_floor(m_bytes.data() + m_bytes.size())),
                        MADV_POPULATE_WRITE);
      m_bytes.resize(size);
    }
    return end();
  }
  char* end() { return reinterpret_cast<char*>(m_bytes.data()) + m_used; }
  void set_end(char* end) {
    m_used = static_cast<std::size_t>(end - reinterpret_cast<char*>(m_bytes.data()));
  }
  std::vector<std::uint8_t> take() && {
    m_bytes.resize(m_used);
    return std::move(m_bytes);
  }

 private:
  static std::uint8_t* page_floor(std::uint8_t* at) {
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(at) &
                                           ~std::uintptr_t{4095});
  }

  // Made present and zeroed a step at a time, so the text's memory is what it holds.
  static constexpr std::size_t STEP = 8 * 1024 * 1024;
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_used = 0;
};

// Appends `lines` (whole lines, each ended by "\n", checked to be UTF-8) as JSON strings, each
// followed by a comma.
void append_lines(ReplyText& out, std::string_view lines) {
  out.set_end(write_json_string_lines(out.room(6 * lines.size() + 16), lines));
}

enum class Appended { All, TooManyLines, Failed };

// Appends the log's lines from `from` up to `to` (both at the start of a line, or `to` at the
// log's end), reading forward once, and counts them in `lines` when `max_lines` is not SIZE_MAX.
// Failed where a read fails or the lines are not UTF-8; TooManyLines as soon as they are found to
// be more than `max_lines`.
Appended append_lines_from(ReplyText& out, const OpenLog& log, off_t from, off_t to,
                           std::size_t max_lines, std::size_t& lines) {
  std::string block(TAIL_BLOCK, '\0');
  std::string carry;
  auto append = [&](std::string_view whole) {
    if (!is_valid_utf8(whole)) return Appended::Failed;
    if (max_lines != SIZE_MAX && (lines += count_line_ends(whole)) > max_lines)
      return Appended::TooManyLines;
    append_lines(out, whole);
    return Appended::All;
  };
  for (off_t at = from; at < to;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(to - at, TAIL_BLOCK));
    if (!read_at(log.fd.get(), block.data(), n, at)) return Appended::Failed;
    at += static_cast<off_t>(n);
    std::string_view text(block.data(), n);
    const std::size_t last = text.rfind('\n');
    if (last == std::string_view::npos) {
      carry.append(text);
      continue;
    }
    std::size_t whole_from = 0;
    if (!carry.empty()) {
      whole_from = text.find('\n') + 1;
      carry.append(text.substr(0, whole_from));
      if (const auto done = append(carry); done != Appended::All) return done;
      carry.clear();
    }
    if (const auto done = append(text.substr(whole_from, last + 1 - whole_from));
        done != Appended::All)
      return done;
    carry.assign(text.substr(last + 1));
  }
  if (carry.empty()) return Appended::All;
  carry += '\n';
  return append(carry);
}

// Where the lines from `from` on are cut into pieces of at least `split.min_piece` bytes, at
// most `split.max_pieces` of them, each cut at the start of a line: the start of each piece.
std::vector<off_t> piece_starts(const OpenLog& log, off_t from, const ReplySplit& split) {
  std::vector<off_t> starts{from};
  const auto span = static_cast<std::uint64_t>(log.size - from);
  const std::uint64_t pieces = std::clamp<std::uint64_t>(
      span / std::max<std::size_t>(split.min_piece, 1), 1, std::max(split.max_pieces, 1u));
  std::string block(TAIL_BLOCK, '\0');
  for (std::uint64_t i = 1; i < pieces; ++i) {
    // The first line end at or after the even cut; a line is never split.
    off_t at = std::max(from + static_cast<off_t>(span * i / pieces), starts.back());
    std::optional<off_t> start;
    while (!start && at < log.size) {
      const std::size_t n = static_cast<std::size_t>(std::min<off_t>(log.size - at, TAIL_BLOCK));
      if (!read_at(log.fd.get(), block.data(), n, at)) return starts;
      if (const void* end = std::memchr(block.data(), '\n', n))
        start = at + (static_cast<const char*>(end) - block.data()) + 1;
      at += static_cast<off_t>(n);
    }
    if (!start || *start >= log.size) break;
    if (*start > starts.back()) starts.push_back(*start);
  }
  return starts;
}

// The reply's text for the lines from `from` on, in pieces that follow one another, each built
// on a thread of its own: a whole log of a million lines is read, checked and escaped on several
// cores rather than one. The first piece opens the array; each line is followed by a comma.
Appended append_pieces(std::vector<ReplyText>& out, const OpenLog& log, off_t from,
                       std::size_t max_lines, const ReplySplit& split) {
  const std::vector<off_t> starts = piece_starts(log, from, split);
  struct Piece {
    std::optional<ReplyText> text;
    std::size_t lines = 0;
    Appended done = Appended::Failed;
  };
  std::vector<Piece> pieces(starts.size());
  auto build = [&](std::size_t i) {
    const off_t to = i + 1 < starts.size() ? starts[i + 1] : log.size;
    // Lines of the log's kind grow by an eighth or so; twice the size is reserved, only address
    // space until it is written.
    pieces[i].text.emplace(2 * static_cast<std::size_t>(to - starts[i]) + 16 * TAIL_BLOCK);
    if (i == 0) {
      *pieces[i].text->room(1) = '[';
      pieces[i].text->set_end(pieces[i].text->end() + 1);
    }
    pieces[i].done =
        append_lines_from(*pieces[i].text, log, starts[i], to, max_lines, pieces[i].lines);
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      try {
        workers.emplace_back(build, i);
      } catch (const std::system_error&) {
        build(i);  // no thread to be had: the piece is built here
      }
    }
    build(0);
  }
  std::size_t lines = 0;
  Appended done = Appended::All;
  for (auto& piece : pieces) {
    if (piece.done != Appended::All) done = std::max(done, piece.done);
    lines += piece.lines;
  }
  if (done == Appended::All && max_lines != SIZE_MAX && lines > max_lines)
    done = Appended::TooManyLines;
  out.clear();
  for (auto& piece : pieces) out.push_back(std::move(*piece.text));
  return done;
}

// Whether the last `limit` lines are likely every line of the log: so they are where the line
// ends of its last block, taken as a sample, put the log's line count at or below `limit`. Then
// one forward pass reads it, rather than a pass back to its start to find the first line and
// another forward.
bool likely_whole_log(const OpenLog& log, std::size_t limit, std::string& block) {
  const off_t span = log.size - log.start;
  const std::size_t n = static_cast<std::size_t>(std::min<off_t>(span, TAIL_BLOCK));
  if (static_cast<off_t>(n) == span) return true;
  if (!read_at(log.fd.get(), block.data(), n, log.size - static_cast<off_t>(n))) return false;
  const double line_ends = static_cast<double>(count_line_ends(std::string_view(block.data(), n)));
  return static_cast<double>(limit) >=
         line_ends * static_cast<double>(span) / static_cast<double>(n);
}

}  // namespace

ReplySplit default_reply_split() {
  // Beyond four threads the copy from the page cache and the fresh memory of the reply, not the
  // escaping, set the pace.
  return {8 * 1024 * 1024, std::clamp(std::thread::hardware_concurrency(), 1u, 4u)};
}

std::vector<std::vector<std::uint8_t>> activity_reply_text(const std::string& file,
                                                           std::size_t limit,
                                                           const ReplySplit& split) {
  static constexpr std::string_view NONE = "[]";
  std::vector<std::vector<std::uint8_t>> none{{NONE.begin(), NONE.end()}};
  if (limit == 0) return none;
  std::string block(TAIL_BLOCK, '\0');
  auto log = open_log(file, block);
  if (!log) return none;
  std::vector<ReplyText> out;
  Appended done = Appended::Failed;
  if (likely_whole_log(*log, limit, block)) done = append_pieces(out, *log, log->start, limit, split);
  // More lines than asked for, or bytes that are not UTF-8 in lines that may be before the last
  // ones: only the tail counts.
  if (done != Appended::All) {
    const auto begin = last_lines_begin(log->fd.get(), log->start, log->size, limit, block);
    if (!begin) return none;
    done = append_pieces(out, *log, *begin, SIZE_MAX, split);
  }
  if (done != Appended::All) return none;
  // The comma after the last line becomes the closing bracket; with no line, the bracket follows
  // the opening one.
  std::vector<std::vector<std::uint8_t>> pieces;
  for (auto& piece : out) pieces.push_back(std::move(piece).take());
  auto& last = *std::find_if(pieces.rbegin(), pieces.rend(),
                             [](const auto& piece) { return !piece.empty(); });
  if (last.back() == ',')
    last.back() = ']';
  else
    last.push_back(']');
  return pieces;
}

bool for_each_last_activity_line(const std::string& file, std::size_t limit,
                                 const std::function<void(std::string_view)>& take) {
  if (limit == 0) return true;
  std::string block(TAIL_BLOCK, '\0');
  auto tail = open_log_tail(file, limit, block);
  if (!tail) return false;
  const off_t begin = tail->second;
  const off_t size = tail->first.size;
  const int fd = tail->first.fd.get();

  // Then forward from there, line by line, holding only a line that runs across two blocks.
  std::string carry;
  auto give = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_valid_utf8(line)) return false;
    take(line);
    return true;
  };
  for (off_t at = begin; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(size - at, TAIL_BLOCK));
    if (!read_at(fd, block.data(), n, at)) return false;
    at += static_cast<off_t>(n);
    std::string_view text(block.data(), n);
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1) {
      std::string_view line = text.substr(from, end - from);
      if (!carry.empty()) {
        carry.append(line);
        if (!give(carry)) return false;
        carry.clear();
      } else if (!give(line)) {
        return false;
      }
    }
    carry.append(text.substr(from));
  }
  return carry.empty() || give(carry);
}

std::vector<std::string> last_activity_lines(const std::string& file, std::size_t limit) {
  std::vector<std::string> lines;
  if (!for_each_last_activity_line(file, limit,
                                   [&](std::string_view line) { lines.emplace_back(line); }))
    return {};
  return lines;
}

}  // namespace mirval::files
