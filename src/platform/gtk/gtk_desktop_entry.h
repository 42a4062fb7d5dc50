#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mirval::platform::gtk {

// Desktop entry files (https://specifications.freedesktop.org/desktop-entry-spec/latest/).

// The Exec value for `argv` followed by an unquoted field code such as "%u" (none when empty):
// each argument quoted as the spec's Exec rules ask, "%" doubled, then the whole value escaped
// as a string value.
std::string exec_value(const std::vector<std::string>& argv, std::string_view field_code = {});

// A string value with the spec's escapes (\s for a leading space, \n, \t, \r, \\).
std::string escape_value(std::string_view text);

// The path of the running executable.
Result<std::string> self_executable();

// Writes a desktop file atomically, creating its folder.
Result<void> write_desktop_file(const std::string& dir, const std::string& file_name,
                                const std::string& content);

}  // namespace mirval::platform::gtk
