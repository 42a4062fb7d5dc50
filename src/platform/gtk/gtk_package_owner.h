#pragma once

#include <string>
#include <string_view>

namespace mirval::platform::gtk {

// dpkg's own database: the files of each installed package are listed one path a line in
// info/<package>.list, or info/<package>:<arch>.list for a package that can be installed for
// more than one architecture.
inline constexpr std::string_view DPKG_DATABASE = "/var/lib/dpkg";

// Whether dpkg's database under `db_root` lists `path` (a canonical path) among the files of
// `package`. A listed path counts when it resolves to `path`, since packages name files through
// folders that are links on this machine (/bin is /usr/bin on a merged /usr). Reads files only.
bool package_owns_file(const std::string& db_root, std::string_view package,
                       const std::string& path);

}  // namespace mirval::platform::gtk
