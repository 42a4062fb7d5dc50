#pragma once

#include <string>

#include "common/result.h"

namespace mirval::update {

// The control fields a package is judged by before it is installed.
struct DebFields {
  std::string package;
  std::string version;
  std::string architecture;
};

// The fields of the Debian package at `path`, as dpkg-deb reads them; a field the package
// lacks is the empty text. Fails when the file is not a package dpkg-deb can read. Blocks; run
// on the pool.
Result<DebFields> read_deb_fields(const std::string& path);

// dpkg's architecture of this machine ("amd64"): a package of any other cannot update it.
// Blocks; run on the pool.
Result<std::string> machine_architecture();

}  // namespace mirval::update
