#pragma once

#include <string_view>

namespace mirval::update {

// Compares two Debian package versions as dpkg orders them ("[epoch:]upstream[-revision]",
// deb-version(7)): negative when `a` is older, 0 when they are equal, positive when newer. A
// text that is not a version (an empty one, an epoch that is not a number) orders below every
// version, and two of them are equal. Any thread.
int compare_deb_versions(std::string_view a, std::string_view b);

// True when `text` is a version dpkg would accept.
bool is_deb_version(std::string_view text);

}  // namespace mirval::update
