#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "common/safe_fs.h"

namespace mirval::platform {

// An entry to trash, as the caller checked it.
struct TrashEntry {
  // The folder holding the entry, opened without following a link; borrowed for the call.
  int dir_fd = -1;
  // The entry's name in that folder.
  std::string name;
  // What the entry was when checked.
  EntryId id;
  // Its absolute path: where the user restores it to.
  std::string path;
  // When it is deleted, in unix seconds.
  std::int64_t deleted_at = 0;
};

// The desktop's trash (https://specifications.freedesktop.org/trash-spec/latest/): a file or a
// folder with its contents moves there, from where the user can restore it. Never a plain
// delete. The move acts on the entry in the open folder, never on the path's text, and only
// while `path` still names it and it is still the entry checked ("changed after the check").
// Any thread; blocking.
class Trash {
 public:
  virtual ~Trash() = default;
  virtual Result<void> move_to_trash(const TrashEntry& entry) = 0;
};

}  // namespace mirval::platform
