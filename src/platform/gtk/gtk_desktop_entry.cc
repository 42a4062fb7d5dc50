/*
 * Builds and writes freedesktop desktop entry files. An Exec line is made from an argument vector:
 * each argument is quoted by the Exec rules and "%" is doubled. GKeyFile then adds its own string
 * escaping when the value is stored. DesktopFile wraps one GKeyFile that its setters fill key by
 * key, and text or write serialise it. Writing goes through write_desktop_file, which creates the
 * folder and then replaces the file atomically.
 */
#include "platform/gtk/gtk_desktop_entry.h"

#include <unistd.h>
#include <cerrno>
#include <climits>

#include "common/file_io.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// https://specifications.freedesktop.org/desktop-entry-spec/latest/exec-variables.html
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";

std::string quote_argument(std::string_view arg) {
  std::string out;
  // An empty argument has to be quoted, or it would disappear when the command line is split.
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

// Arguments are joined by single spaces and the field code is appended raw, so "%u" keeps its
// meaning. Example: argv {"/opt/app", "x y"} with "%u" gives /opt/app "x y" %u.
std::string exec_line(const std::vector<std::string>& argv, std::string_view field_code) {
  std::string line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += ' ';
    line += quote_argument(arg);
  }
  if (!field_code.empty()) {
    if (!line.empty()) line += ' ';
    line += field_code;
  }
  return line;
}

// Stores the line in a throwaway file and reads it back unescaped, so the result matches what a
// written file would hold.
std::string exec_value(const std::vector<std::string>& argv, std::string_view field_code) {
  DesktopFile file;
  file.set_string("Desktop Entry", "Exec", exec_line(argv, field_code));
  return file.raw_value("Desktop Entry", "Exec");
}

DesktopFile::DesktopFile() : m_file(g_key_file_new()) {}

void DesktopFile::set_string(const std::string& group, const std::string& key,
                             std::string_view value) {
  const std::string text(value);
  g_key_file_set_string(m_file.get(), group.c_str(), key.c_str(), text.c_str());
}

void DesktopFile::set_boolean(const std::string& group, const std::string& key, bool value) {
  g_key_file_set_boolean(m_file.get(), group.c_str(), key.c_str(), value);
}

void DesktopFile::set_locale_string(const std::string& group, const std::string& key,
                                    const std::string& locale, std::string_view value) {
  const std::string text(value);
  g_key_file_set_locale_string(m_file.get(), group.c_str(), key.c_str(), locale.c_str(),
                               text.c_str());
}

void DesktopFile::set_list(const std::string& group, const std::string& key,
                           const std::vector<std::string>& items) {
  // The pointers borrow the items' buffers, which live through the call. The explicit length means
  // no terminating null is needed.
  std::vector<const char*> list;
  for (const auto& item : items) list.push_back(item.c_str());
  g_key_file_set_string_list(m_file.get(), group.c_str(), key.c_str(), list.data(), list.size());
}

std::string DesktopFile::raw_value(const std::string& group, const std::string& key) const {
  GCharPtr raw(g_key_file_get_value(m_file.get(), group.c_str(), key.c_str(), nullptr));
  // A missing group or key comes back null and is returned as an empty string, so an unset key and
  // an empty value look the same.
  return raw ? std::string(raw.get()) : std::string();
}

std::string DesktopFile::text() const {
  gsize size = 0;
  GCharPtr data(g_key_file_to_data(m_file.get(), &size, nullptr));
  return data ? std::string(data.get(), size) : std::string();
}

Result<void> DesktopFile::write(const std::string& dir, const std::string& file_name) const {
  return write_desktop_file(dir, file_name, text());
}

Result<std::string> self_executable() {
  char path[PATH_MAX];
  // readlink writes no terminator, so the string is built from exactly n bytes, and one byte of
  // the buffer is kept back.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return Error::from_errno(errno);
  return std::string(path, static_cast<std::size_t>(n));
}

Result<void> write_desktop_file(const std::string& dir, const std::string& file_name,
                                const std::string& content) {
  // The folder must exist before the atomic write; the file gets mode 0644.
  TRY(create_dirs(dir));
  return write_file_atomic(join_path(dir, file_name), content, 0644);
}

}  // namespace mirval::platform::gtk
