#pragma once

#include <string>
#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/known_folders.h"
#include "platform/trash.h"

namespace mirval::platform::headless {

// Moves entries into "trash" under the known folders' temporary folder; "trash.move_to_trash"
// can be made to fail, leaving the entry in place.
class HeadlessTrash final : public Trash {
 public:
  HeadlessTrash(Recorder& recorder, KnownFolders& folders)
      : m_recorder(recorder), m_folders(folders) {}
  Result<void> move_to_trash(const TrashEntry& entry) override;

  std::string trash_dir() const;

 private:
  Recorder& m_recorder;
  KnownFolders& m_folders;
};

}  // namespace mirval::platform::headless
