#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval {

// What an entry is, not following a link.
enum class EntryKind { Directory, Link, Other };

// One entry reached by the walk. The references stay valid only during the visit.
struct WalkEntry {
  const std::string& path;  // the path reached by the walk
  std::string_view name;    // its last component; the whole path when it has none ("/")
  EntryKind kind;
  // The entry relative to an open folder, for fstatat: the folder holding it, and its name.
  int dir_fd;
  const char* at_name;
};

// Skip: the entry is a folder that must not be entered.
enum class WalkStep { Continue, Skip, Stop };

// The most folders one walk holds open at once, whatever the depth of the tree.
inline constexpr std::size_t MAX_OPEN_LEVELS = 64;

// Walks the tree at `root` depth first without recursion: the root itself first, then each
// folder's entries in their listing order, a folder's contents right after the folder. Links
// are visited but never entered (folders are opened with O_NOFOLLOW); a folder that cannot be
// opened or read is visited but not entered, and an entry whose kind cannot be read is skipped.
// Nothing is visited when the root itself cannot be read. The walk holds at most
// MAX_OPEN_LEVELS folders open, and never more than a quarter of the process's descriptors: a
// deeper tree is walked whole, the listing of a shallow folder read ahead and closed, and the
// folder opened again by its saved names, without following a link, when the walk is back at
// it (a folder that is no longer the one it left ends that part of the walk). Any thread;
// blocking.
void walk_tree(const std::string& root, const std::function<WalkStep(const WalkEntry&)>& visit);

// Lists the folder at `path`, opened without following a link anywhere in the path: `each` gets
// the open folder and every entry's name in listing order ("." and ".." left out) until it says
// Stop. Fails with the OS error when the folder cannot be opened; a read error ends the listing.
Result<void> list_dir(std::string_view path,
                      const std::function<WalkStep(int dir_fd, const char* name)>& each);

}  // namespace mirval
