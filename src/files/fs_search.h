#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "files/file_stat.h"
#include "files/program_folders.h"

namespace mirval::files {

// A page's search stops after this many matches.
inline constexpr std::size_t MAX_PAGE_SEARCH_MATCHES = 500;

// The entries of the tree at `root` (a resolved path) whose last component (the whole path when
// it has none) contains `query`, both case-folded; an empty query matches every entry, the root
// first. The walk is depth first in listing order, lists links without entering them, skips
// what it cannot read and stops after `max_matches`. The program's own folders, wherever they
// lie, are neither matched nor entered. Any thread; blocking.
std::vector<FileStat> search_entries(const std::string& root, std::string_view query,
                                     std::size_t max_matches, const ProgramFolders& hidden);
// The same for the file commands: a matched link shows its target's details as a listing does
// (listed_entry), none when the target lies outside the authorized folders.
std::vector<FileStat> search_authorized(App& app, const std::string& root, std::string_view query,
                                        std::size_t max_matches);

// The page's search below `dir`, as the command router calls it. Blocks; run on the pool.
Result<ordered_json> fs_search(App& app, std::string dir, std::string query);

}  // namespace mirval::files
