/*
 * Answers whether dpkg's database lists a file among a package's files. It finds the package's
 * list files under info/, reads each with a size cap, and checks every absolute line either as
 * written or after resolving links.
 */
#include "platform/gtk/gtk_package_owner.h"

#include <glib.h>

#include <vector>

#include "common/file_io.h"

namespace mirval::platform::gtk {
namespace {

// The package's list files: the plain name when there is one, else every
// architecture-qualified one.
std::vector<std::string> list_files(const std::string& info, std::string_view package) {
  // The plain list wins; the architecture-qualified ones are searched only when it is absent.
  const std::string plain = join_path(info, std::string(package) + ".list");
  if (path_exists(plain)) return {plain};
  std::vector<std::string> out;
  GDir* dir = g_dir_open(info.c_str(), 0, nullptr);
  if (!dir) return out;
  const std::string prefix = std::string(package) + ":";
  while (const char* name = g_dir_read_name(dir)) {
    const std::string_view entry(name);
    // The size test requires a non-empty architecture: "foo:.list" is 9 bytes, prefix 4 + 5, and
    // is rejected; "foo:amd64.list" passes.
    if (entry.starts_with(prefix) && entry.ends_with(".list") && entry.size() > prefix.size() + 5) {
      out.push_back(join_path(info, entry));
    }
  }
  g_dir_close(dir);
  return out;
}

bool lists(const std::string& text, const std::string& path) {
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    // A last line without a line feed takes the rest, ending the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.front() != '/') continue;
    if (line == path) return true;
    auto real = canonical_path(line);
    if (real && *real == path) return true;
  }
  return false;
}

}  // namespace

bool package_owns_file(const std::string& db_root, std::string_view package,
                       const std::string& path) {
  if (package.empty() || path.empty()) return false;
  for (const auto& list : list_files(join_path(db_root, "info"), package)) {
    // dpkg's list of a package's files: large for a package of many thousand files.
    constexpr std::size_t MAX_LIST_BYTES = std::size_t{64} << 20;
    // An unreadable or oversized list is skipped; the next one is still tried.
    auto text = read_file(list, MAX_LIST_BYTES);
    if (text && lists(*text, path)) return true;
  }
  return false;
}

}  // namespace mirval::platform::gtk
