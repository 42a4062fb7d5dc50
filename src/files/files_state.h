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

#include "common/failure.h"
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
  // "authorized_folder_ids.json": the (device, inode) each folder had when it was stored, and
  // its file system where the machine knows it.
  std::string folder_ids_file;
  // Stored folders that are away (a stick not plugged in, a share not mounted, another file
  // system in their place): kept in the stored list, granting nothing, until they are back as
  // they were recorded or the owner removes them. Their stored texts, in list order.
  Locked<std::vector<std::string>> away;
  // The stored list could not be read and could not be set aside either: it is never written
  // over. Set before the record is registered.
  bool list_unwritable = false;
  // Numbers the approval tokens of this run, from 1.
  std::atomic<std::uint64_t> approval_counter{1};
  // Appends to the activity log that fail: one line in the program's log when they start.
  FailureStreak activity_failures;
  // Raised after the folder list changed. The shell sets it at start-up, before any task runs,
  // and nothing changes it afterwards; files knows nothing of who listens.
  std::function<void()> on_folders_changed;
};

// The state at start: the program's folders created and resolved, and the stored folder list.
// Each stored folder is checked against what was recorded for it when it was stored:
// - kept: it is the entry recorded (device, inode), or its stored path still resolves to itself
//   component by component (no link on the way) on the same file system (a FUSE driver or FAT
//   numbers its entries anew at each mount, a stick comes back as another device);
// - away, kept in the stored list but granting nothing: it cannot be reached, or another file
//   system is at its place;
// - dropped, with a "drop_folder" line in the activity log and a notice naming it: its path now
//   leads elsewhere (a link put in its place, another folder on the same file system). A folder
//   stored without a record (by an older version) is kept only while its path resolves to itself.
// A stored list that cannot be read (not UTF-8, not a JSON array of strings, a read error) is
// set aside under another name and the user told, so the next change does not write over it.
std::shared_ptr<FilesState> load_files_state(App& app);

// What was recorded for a stored folder.
struct FolderRecord {
  EntryId id;
  // file_system_identity of the folder's file system; none when the machine did not know it.
  std::optional<std::string> fs;
  friend bool operator==(const FolderRecord&, const FolderRecord&) = default;
};

// "authorized_folder_ids.json" by folder text: a JSON array of {"dev", "fs", "ino", "path"}
// objects, "fs" left out where unknown. Anything the file holds that is not such an object is
// left out.
std::map<std::string, FolderRecord> parse_folder_ids(std::string_view text);
std::string folder_ids_text(const std::vector<std::pair<std::string, FolderRecord>>& ids);

// Moves the away folders that are back as recorded into the authorized list (at its end).
// True when one came back. Any thread; blocking.
bool bring_back_away_folders(App& app);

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

// Writes "authorized_folders.json" from the list and the away folders, under the list's lock,
// after the folders' identities ("authorized_folder_ids.json"); a failed write is ignored, and
// nothing is written over a stored list that could not be read.
void save_authorized_folders(FilesState& state);
// Removes every entry equal as a path to `folder`. The caller holds the lock.
void remove_authorized_folder(std::vector<std::string>& folders, std::string_view folder);

// Raises on_folders_changed (the shell wakes the device loop with it, so the service learns the
// new list at once); nothing happens before the state is registered. Any thread.
void notify_folders_changed(App& app);

}  // namespace mirval::files
