#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "common/result.h"

namespace mirval::platform::gtk {

// Desktop entry files (https://specifications.freedesktop.org/desktop-entry-spec/latest/).

// The Exec command line for `argv` followed by an unquoted field code such as "%u" (none when
// empty): each argument quoted by the Exec rules of the format and "%" doubled. GKeyFile adds the
// string escaping when it writes the value.
std::string exec_line(const std::vector<std::string>& argv, std::string_view field_code = {});

// The Exec value as the file holds it: `exec_line` after GKeyFile's string escaping.
std::string exec_value(const std::vector<std::string>& argv, std::string_view field_code = {});

// A desktop file built key by key through GKeyFile, which keeps groups and keys in the order
// they are set and escapes every value as the format asks.
class DesktopFile {
 public:
  DesktopFile();

  void set_string(const std::string& group, const std::string& key, std::string_view value);
  void set_boolean(const std::string& group, const std::string& key, bool value);
  // The value of `key` for `locale` ("Name[pt]").
  void set_locale_string(const std::string& group, const std::string& key,
                         const std::string& locale, std::string_view value);
  // A list of strings, each followed by ";" (an item's own ";" escaped).
  void set_list(const std::string& group, const std::string& key,
                const std::vector<std::string>& items);

  // A value as the file holds it, before unescaping; empty when the key is not set.
  std::string raw_value(const std::string& group, const std::string& key) const;
  std::string text() const;
  // Writes the file atomically, creating its folder.
  Result<void> write(const std::string& dir, const std::string& file_name) const;

 private:
  struct Free {
    void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
  };
  std::unique_ptr<GKeyFile, Free> m_file;
};

// The path of the running executable.
Result<std::string> self_executable();

// Writes a desktop file atomically, creating its folder.
Result<void> write_desktop_file(const std::string& dir, const std::string& file_name,
                                const std::string& content);

}  // namespace mirval::platform::gtk
