#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/locked.h"

namespace mirval::files {

// The file-access state.
struct FilesState {
  std::string folders_file;  // "authorized_folders.json"
  std::string activity_log;  // "fs-activity.jsonl"
  // Canonical paths of the folders the user authorized. Saves of the file happen under this lock.
  Locked<std::vector<std::string>> folders;
  // Files the user allowed to be saved from a page for this session.
  Locked<std::set<std::string>> session_edits;
};

// The stored folder list of `local_dir`, each path canonicalized; paths that no longer resolve
// are dropped from the list in memory only (the file is left as it is).
std::shared_ptr<FilesState> load_files_state(const std::string& local_dir);

// The folder list in the file's form: a JSON array of strings; anything else gives none.
std::vector<std::string> parse_folder_list(std::string_view text);

}  // namespace mirval::files
