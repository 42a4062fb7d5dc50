#include "files/activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "common/clock.h"
#include "common/file_io.h"
#include "common/json.h"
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
  append_log_line(state->activity_file,
                  activity_line(action, detail, ok, app.clock().unix_seconds()));
}

bool for_each_last_activity_line(const std::string& file, std::size_t limit,
                                 const std::function<void(std::string_view)>& take) {
  if (limit == 0) return true;
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t size = st.st_size;
  std::string block(TAIL_BLOCK, '\0');

  // First, back from the end through one reused block, find where the wanted lines begin:
  // after the line end that closes the line before them. `limit` lines need `limit` line ends
  // after that one, plus the file's own last line end when it has one. The count saturates
  // rather than wrapping to a small one.
  off_t begin = 0;
  off_t pos = size;
  std::size_t line_ends = 0;
  std::size_t wanted = limit;
  while (pos > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(pos, TAIL_BLOCK));
    pos -= static_cast<off_t>(n);
    if (!read_at(fd.get(), block.data(), n, pos)) return false;
    if (pos + static_cast<off_t>(n) == size && block[n - 1] == '\n' && wanted != SIZE_MAX)
      ++wanted;
    bool found = false;
    for (std::size_t left = n; left > 0;) {
      const void* end = ::memrchr(block.data(), '\n', left);
      if (!end) break;
      left = static_cast<std::size_t>(static_cast<const char*>(end) - block.data());
      if (++line_ends == wanted) {
        begin = pos + static_cast<off_t>(left) + 1;
        found = true;
        break;
      }
    }
    if (found) break;
  }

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
    if (!read_at(fd.get(), block.data(), n, at)) return false;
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
