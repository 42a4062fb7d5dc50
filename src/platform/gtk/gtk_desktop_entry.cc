#include "platform/gtk/gtk_desktop_entry.h"

#include <unistd.h>
#include <cerrno>
#include <climits>

#include "common/file_io.h"

namespace mirval::platform::gtk {
namespace {

// https://specifications.freedesktop.org/desktop-entry-spec/latest/exec-variables.html
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";

std::string quote_argument(std::string_view arg) {
  std::string out;
  const bool quote = arg.empty() || arg.find_first_of(RESERVED) != std::string_view::npos;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

}  // namespace

std::string exec_value(const std::vector<std::string>& argv, std::string_view field_code) {
  std::string line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += ' ';
    line += quote_argument(arg);
  }
  if (!field_code.empty()) {
    if (!line.empty()) line += ' ';
    line += field_code;
  }
  return escape_value(line);
}

std::string escape_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c == ' ' && i == 0)
      out += "\\s";
    else
      out += c;
  }
  return out;
}

Result<std::string> self_executable() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return Error::from_errno(errno);
  return std::string(path, static_cast<std::size_t>(n));
}

Result<void> write_desktop_file(const std::string& dir, const std::string& file_name,
                                const std::string& content) {
  TRY(create_dirs(dir));
  return write_file_atomic(join_path(dir, file_name), content, 0644);
}

}  // namespace mirval::platform::gtk
