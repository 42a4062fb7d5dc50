#include "files/activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/clock.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "files/files_state.h"
#include "lib/app.h"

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
  append_log_line(state->activity_file,
                  activity_line(action, detail, ok, app.clock().unix_seconds()));
}

std::vector<std::string> last_activity_lines(const std::string& file, std::size_t limit) {
  if (limit == 0) return {};
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};

  // Read blocks from the end until the text holds `limit` whole lines before the last one's
  // end, or the start of the file is reached. The blocks are joined once at the end: putting
  // each in front of the text read so far would copy the text again for every block.
  std::vector<std::string> blocks;
  std::size_t total = 0;
  off_t start = st.st_size;
  std::size_t line_ends = 0;
  bool ends_with_newline = false;
  while (start > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<off_t>(start, TAIL_BLOCK));
    start -= static_cast<off_t>(size);
    std::string block(size, '\0');
    if (!read_at(fd.get(), block.data(), size, start)) return {};
    if (blocks.empty()) ends_with_newline = !block.empty() && block.back() == '\n';
    line_ends += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
    total += size;
    blocks.push_back(std::move(block));
    // `limit` lines need `limit` line ends after the start of the first of them, plus the one
    // that ends the line before it (unless the file starts there). No limit is too large: the
    // count saturates rather than wrapping to a small one.
    const std::size_t wanted = limit == SIZE_MAX ? SIZE_MAX : limit + (ends_with_newline ? 1 : 0);
    if (line_ends >= wanted) break;
  }
  std::string tail;
  tail.reserve(total);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) tail += *it;
  blocks.clear();

  std::string_view text(tail);
  if (start > 0) {
    // The first block began inside a line that is not wanted.
    text.remove_prefix(text.find('\n') + 1);
  }
  if (!is_valid_utf8(text)) return {};
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    pos = end + 1;
  }
  if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - static_cast<long>(limit));
  return lines;
}

}  // namespace mirval::files
