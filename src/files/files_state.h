#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/locked.h"
#include "files/program_folders.h"

namespace mirval {
class App;
}

namespace mirval::files {

// One approval the owner granted, bound to the texts exactly as the page sent them.
struct PendingApproval {
  std::string action;
  std::string path;
  std::optional<std::string> dst;
  std::uint64_t expires = 0;  // grant time in unix seconds + 120
};

// The file-access state. Each lock is taken only for short lookups, never two at once, never
// while a person is asked.
struct FilesState {
  std::string folders_file;   // "authorized_folders.json"
  std::string activity_file;  // "fs-activity.jsonl"
  // Set before the record is registered and never changed afterwards.
  ProgramFolders program;
  // Canonical paths of the folders the user authorized, in the order authorized. Saves of the
  // file happen under this lock.
  Locked<std::vector<std::string>> folders;
  // Granted one-use approval tokens by token text.
  Locked<std::map<std::string, PendingApproval>> approvals;
  // Canonical paths (as bytes, so two names that differ only in bytes that are not UTF-8 stay
  // apart) of files the owner allowed a page to save without a token until the program ends.
  Locked<std::set<std::string>> session_edits;
  // "authorized_folder_ids.json": the (device, inode) each folder had when it was stored.
  std::string folder_ids_file;
  // Numbers the approval tokens of this run, from 1.
  std::atomic<std::uint64_t> approval_counter{1};
  // Raised after the folder list changed. The shell sets it at start-up, before any task runs,
  // and nothing changes it afterwards; files knows nothing of who listens.
  std::function<void()> on_folders_changed;
};

// The state at start: the program's folders created and resolved, and the stored folder list,
// each path canonicalized; paths that no longer resolve are dropped from the list in memory only
// (the file is left as it is). A folder whose path now reaches another (device, inode) than the
// one recorded for it (a link put in its place while the program was not running) is dropped
// the same way, with a "drop_folder" line in the activity log. A stored folder with no record
// (stored by an older version) is recorded as it is now.
std::shared_ptr<FilesState> load_files_state(App& app);

// (device, inode) by folder text, as "authorized_folder_ids.json" holds them: a JSON array of
// {"dev", "ino", "path"} objects. Anything the file holds that is not such an object is left out.
std::map<std::string, EntryId> parse_folder_ids(std::string_view text);
std::string folder_ids_text(const std::vector<std::pair<std::string, EntryId>>& ids);

// The folder list in the file's form: a JSON array of strings; anything else gives none.
std::vector<std::string> parse_folder_list(std::string_view text);

// The file's text for `folders`: a JSON array with two-space indentation and no final line end.
std::string folder_list_text(const std::vector<std::string>& folders);

// Any thread, for the service side and the menus.
// The texts of the folders, in list order.
std::vector<std::string> authorized_roots(App& app);
// A JSON array of the texts.
json roots_to_json(const std::vector<std::string>& roots);
bool has_authorized_folders(App& app);

// Writes "authorized_folders.json" from the list, under its lock, after the folders' identities
// ("authorized_folder_ids.json"); a failed write is ignored.
void save_authorized_folders(FilesState& state);
// Removes every entry equal as a path to `folder`. The caller holds the lock.
void remove_authorized_folder(std::vector<std::string>& folders, std::string_view folder);

// Raises on_folders_changed (the shell wakes the device loop with it, so the service learns the
// new list at once); nothing happens before the state is registered. Any thread.
void notify_folders_changed(App& app);

}  // namespace mirval::files
