/*
 * Reads facts about Debian packages by running dpkg-deb and dpkg as child processes and parsing
 * their output. read_deb_fields asks for three control fields and picks them out of "Name: value"
 * lines. machine_architecture returns dpkg's trimmed answer for this machine.
 */
#include "update/deb_package.h"

#include <string_view>

#include "common/child_process.h"
#include "common/text.h"

namespace mirval::update {
namespace {

// The control file is a few KiB; the three fields asked for are far less.
constexpr std::size_t MAX_FIELDS_OUTPUT = 64 * 1024;

}  // namespace

Result<DebFields> read_deb_fields(const std::string& path) {
  const ChildOutput run = TRY(run_child(
      {"dpkg-deb", "--field", path, "Package", "Version", "Architecture"}, MAX_FIELDS_OUTPUT));
  // A non-zero exit status is taken to mean the file is not a package dpkg-deb can read.
  if (run.status != 0) return Error("not a Debian package");
  DebFields fields;
  std::string_view rest(run.out);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // The last line may lack a line end; it then takes the whole remainder.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::size_t colon = line.find(':');
    // Lines without a colon are skipped.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string value(trim_white_space(line.substr(colon + 1)));
    // A repeated field name keeps the last value seen.
    if (name == "Package") fields.package = value;
    if (name == "Version") fields.version = value;
    if (name == "Architecture") fields.architecture = value;
  }
  return fields;
}

Result<std::string> machine_architecture() {
  const ChildOutput run = TRY(run_child({"dpkg", "--print-architecture"}, 256));
  const std::string arch(trim_white_space(run.out));
  // Empty output fails too, even when the exit status is zero.
  if (run.status != 0 || arch.empty())
    return Error("dpkg does not name this machine's architecture");
  return arch;
}

}  // namespace mirval::update
