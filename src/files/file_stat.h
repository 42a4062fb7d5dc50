#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"

namespace mirval {
class App;
}

namespace mirval::files {

// One file system entry as a page sees it; serialized with its members in this order.
struct FileStat {
  std::string path;     // text of the path
  std::string name;     // text of the last component; "" when there is none ("/")
  bool is_dir = false;  // after following links
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // last write in unix seconds; 0 before 1970
};

// The entry at `path`, following links; details that cannot be read give false, 0 and 0.
FileStat stat_entry(std::string_view path);
// The same for the entry `at_name` of the open folder `dir_fd`, reached as `path`.
FileStat stat_entry_at(std::string_view path, int dir_fd, const char* at_name);

// The entry `at_name` of a listed folder `dir_fd`, reached as `path`. A link's details are its
// target's only when the target passes the path check; one that leads outside the authorized
// folders, or into the program's own, is given as an unreadable entry is (false, 0, 0). Any
// thread.
FileStat listed_entry(App& app, const std::string& path, int dir_fd, const char* at_name);

// {"path":…,"name":…,"is_dir":…,"size":…,"modified":…}, in that order.
ordered_json stat_json(const FileStat& stat);
std::string write_stat_entry(const FileStat& stat);

}  // namespace mirval::files
