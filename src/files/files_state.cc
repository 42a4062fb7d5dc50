/*
 * Keeps the list of folders the owner authorized, together with a record of each folder's identity
 * (device, inode and optionally a file-system identity), as two JSON files in the program's local
 * folder. At load, each stored path is checked against its record. A folder is kept under its
 * canonical path, set aside as away for when it returns, or dropped, which logs it and posts a
 * notice. bring_back_away_folders rechecks the away list later. save_authorized_folders rewrites
 * the identities and then the list, unless an unreadable list had to be kept in place. The folders
 * and away lists live in FilesState behind locks shared with other threads.
 */
#include "files/files_state.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/clock.h"
#include "common/failure.h"
#include "common/file_io.h"
#include "common/text.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "core/ui_language.h"
#include "core/ui_texts.h"
#include "files/activity_log.h"
#include "files/mount_table.h"
#include "files/path_check.h"
#include "platform/platform.h"

namespace mirval::files {

namespace {

// One item that is not a string rejects the whole list, which parse_folder_list then turns into an
// empty one.
std::optional<std::vector<std::string>> folder_list(std::string_view text) {
  auto value = parse_json(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

std::vector<std::string> parse_folder_list(std::string_view text) {
  return folder_list(text).value_or(std::vector<std::string>{});
}

// Unlike the folder list, a bad item is skipped on its own here; "fs" may be absent but must be a
// string when present, and of two items with the same path the later one wins.
std::map<std::string, FolderRecord> parse_folder_ids(std::string_view text) {
  std::map<std::string, FolderRecord> out;
  auto value = parse_json(text);
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    if (!item.is_object()) continue;
    auto dev = item.find("dev");
    auto ino = item.find("ino");
    auto path = item.find("path");
    auto fs = item.find("fs");
    if (dev == item.end() || ino == item.end() || path == item.end() ||
        !dev->is_number_unsigned() || !ino->is_number_unsigned() || !path->is_string() ||
        (fs != item.end() && !fs->is_string()))
      continue;
    FolderRecord record{EntryId{static_cast<dev_t>(dev->get<std::uint64_t>()),
                                static_cast<ino_t>(ino->get<std::uint64_t>())},
                        std::nullopt};
    if (fs != item.end()) record.fs = fs->get<std::string>();
    out[path->get<std::string>()] = std::move(record);
  }
  return out;
}

std::string folder_ids_text(const std::vector<std::pair<std::string, FolderRecord>>& ids) {
  json out = json::array();
  for (const auto& [path, record] : ids) {
    json item = json::object();
    item["dev"] = static_cast<std::uint64_t>(record.id.dev);
    if (record.fs) item["fs"] = *record.fs;
    item["ino"] = static_cast<std::uint64_t>(record.id.ino);
    item["path"] = path_text(path);
    out.push_back(std::move(item));
  }
  // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing.
  return out.dump(2, ' ', false, json::error_handler_t::replace);
}

namespace {

std::map<std::string, FolderRecord> read_folder_ids(const std::string& file) {
  auto bytes = read_file(file);
  // A missing or unreadable identities file counts as no records at all, so each folder is then
  // checked as one without a record.
  if (!bytes) return {};
  return parse_folder_ids(*bytes);
}

std::optional<FolderRecord> record_of(const std::map<std::string, FolderRecord>& recorded,
                                      const std::string& text) {
  const auto known = recorded.find(text);
  if (known == recorded.end()) return std::nullopt;
  return known->second;
}

// The folder at `path` as it is now, reached without following a link.
std::optional<FolderRecord> record_now(const std::string& path,
                                       const std::vector<MountEntry>& mounts) {
  auto id = entry_id_nofollow(path);
  if (!id) return std::nullopt;
  return FolderRecord{*id, file_system_identity(mounts, id->dev)};
}

// Kept folders are authorized now, Away ones are remembered but not authorized, and Dropped ones
// are removed for good.
enum class Standing { Kept, Away, Dropped };
struct Checked {
  Standing standing = Standing::Away;
  std::string canonical;
  FolderRecord now;
};

// Where a stored folder stands against what was recorded for it (see load_files_state).
Checked check_stored_folder(const std::string& stored, const std::optional<FolderRecord>& recorded,
                            const std::vector<MountEntry>& mounts) {
  Checked out;
  auto canonical = canonical_path(stored);
  struct stat st {};
  // A path that no longer resolves or is not a folder stays Away; stat here follows links.
  if (!canonical || ::stat(canonical->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  out.canonical = std::move(*canonical);
  out.now.id = entry_id(st);
  // The same device and inode as recorded keeps the folder, even when the stored path now passes
  // through a link.
  if (recorded && recorded->id == out.now.id) {
    out.now.fs = recorded->fs;
    out.standing = Standing::Kept;
    return out;
  }
  // A link anywhere on the stored path: what it reaches was never authorized.
  if (!same_path(out.canonical, stored)) {
    out.standing = Standing::Dropped;
    return out;
  }
  out.now.fs = file_system_identity(mounts, out.now.id.dev);
  // No record (a list from before identities were kept) is accepted. A new inode on the same
  // recorded file system is also accepted. A different device means the medium is away. A same
  // device with a different or unrecorded file system is dropped.
  if (!recorded || (recorded->fs && out.now.fs == recorded->fs)) {
    out.standing = Standing::Kept;
  } else if (recorded->id.dev != out.now.id.dev) {
    // Not mounted, or another stick mounted at its place.
    out.standing = Standing::Away;
  } else {
    out.standing = Standing::Dropped;
  }
  return out;
}

void post_notice(App& app, std::string_view NoticeTexts::*which, const std::string& path) {
  // The notice is shown later from the event loop, so the path is captured by value; only the
  // first "{path}" is replaced, 6 being its length.
  app.platform().event_loop->post([&app, which, path] {
    std::string text(ui_texts(app, NOTICE_TEXTS_LANGUAGES).*which);
    if (auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path);
    ignore_failure(app.platform().notices->show("MIRVAL", text), "the notice was not shown");
  });
}

// Dropped from the list: logged, and the user told by a notice naming it.
void drop_folder(App& app, FilesState& state, const std::string& stored) {
  const std::string text = path_text(stored);
  ignore_failure(append_log_line(state.activity_file, activity_line("drop_folder", text, false,
                                                                    app.clock().unix_seconds())),
                 "the file activity was not logged");
  post_notice(app, &NoticeTexts::folder_dropped, text);
}

// A stored list that could not be read, moved to a name of its own beside it, so no later save
// writes over what it held.
void set_aside_unreadable_list(App& app, FilesState& state, const Error& why) {
  report_failure("the folder list could not be read", why);
  Result<void> moved = Error("no name was free");
  std::string aside;
  // It tries ".unreadable", then ".unreadable-1" up to "-99", moving on only when the name is
  // taken; any other rename error stops the search.
  for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
    aside = state.folders_file + ".unreadable";
    if (attempt > 0) aside += "-" + std::to_string(attempt);
    moved = rename_no_replace(state.folders_file, aside);
    if (!moved && moved.error().os_code != EEXIST) break;
  }
  // When no name worked, the list stays under its own name, later saves are refused, and the
  // notice names the original file.
  if (!moved) {
    report_failure("the folder list is kept as it is and not written again", moved.error());
    state.list_unwritable = true;
    aside = state.folders_file;
  }
  post_notice(app, &NoticeTexts::folder_list_unreadable, path_text(aside));
}

}  // namespace

std::shared_ptr<FilesState> load_files_state(App& app) {
  auto state = std::make_shared<FilesState>();
  state->program = ProgramFolders::resolve(app);
  const auto& local = state->program.local();
  // Without a local folder the files go into the app data folder.
  const std::string local_dir = local ? local->path : app_data_dir(app);
  state->folders_file = join_path(local_dir, "authorized_folders.json");
  state->activity_file = join_path(local_dir, "fs-activity.jsonl");
  state->folder_ids_file = join_path(local_dir, "authorized_folder_ids.json");

  std::vector<std::string> stored;
  if (auto bytes = read_file(state->folders_file); !bytes) {
    // A missing list simply means no folders and needs no notice.
    if (bytes.error().os_code != ENOENT) set_aside_unreadable_list(app, *state, bytes.error());
  } else if (auto list = is_valid_utf8(*bytes) ? folder_list(*bytes) : std::nullopt; !list) {
    set_aside_unreadable_list(app, *state, Error("it is not a JSON array of folder names"));
  } else {
    stored = std::move(*list);
  }

  const auto recorded = read_folder_ids(state->folder_ids_file);
  // The mount table is read only when there is a stored folder to check.
  const auto mounts = stored.empty() ? std::vector<MountEntry>{} : read_mount_table();
  std::vector<std::string> folders;
  std::vector<std::string> away;
  // The records kept: one per stored folder, those of folders that are away kept for their
  // return.
  std::vector<std::pair<std::string, FolderRecord>> records;
  bool changed = false;
  for (const auto& text : stored) {
    const auto record = record_of(recorded, text);
    auto checked = check_stored_folder(text, record, mounts);
    switch (checked.standing) {
      case Standing::Kept:
        records.emplace_back(text, checked.now);
        // The identities file is rewritten only when a kept folder's record is new or differs.
        changed = changed || !record || *record != checked.now;
        folders.push_back(std::move(checked.canonical));
        break;
      case Standing::Away:
        // An away folder with no record keeps none.
        if (record) records.emplace_back(text, *record);
        away.push_back(text);
        break;
      case Standing::Dropped:
        drop_folder(app, *state, text);
        break;
    }
  }
  if (changed)
    ignore_failure(write_file_atomic(state->folder_ids_file, folder_ids_text(records)),
                   "the folder identities were not recorded");
  // Only the identities file is written during load; the list file is left as it was read.
  state->folders.set(std::move(folders));
  state->away.set(std::move(away));
  return state;
}

bool bring_back_away_folders(App& app) {
  auto state = app.state<FilesState>();
  const auto away = state->away.get();
  if (away.empty()) return false;
  const auto recorded = read_folder_ids(state->folder_ids_file);
  const auto mounts = read_mount_table();
  bool changed = false;
  for (const auto& text : away) {
    const auto record = record_of(recorded, text);
    auto checked = check_stored_folder(text, record, mounts);
    if (checked.standing == Standing::Away) continue;
    // The folder leaves the away list before it is either dropped or added to the authorized ones.
    state->away.with_lock([&](std::vector<std::string>& list) { std::erase(list, text); });
    if (checked.standing == Standing::Dropped) {
      drop_folder(app, *state, text);
    } else {
      state->folders.with_lock([&](std::vector<std::string>& folders) {
        for (const auto& folder : folders) {
          // A canonical path already authorized is not added a second time.
          if (same_path(folder, checked.canonical)) return;
        }
        folders.push_back(checked.canonical);
      });
    }
    changed = true;
  }
  // The result is true only when at least one away folder came back or was dropped; listeners are
  // told only then.
  if (!changed) return false;
  save_authorized_folders(*state);
  notify_folders_changed(app);
  return true;
}

std::string folder_list_text(const std::vector<std::string>& folders) {
  return roots_to_json(folders).dump(2, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> authorized_roots(App& app) {
  auto state = app.state<FilesState>();
  std::vector<std::string> out;
  state->folders.with_lock([&](const std::vector<std::string>& folders) {
    out.reserve(folders.size());
    for (const auto& folder : folders) out.push_back(path_text(folder));
  });
  return out;
}

json roots_to_json(const std::vector<std::string>& roots) {
  json out = json::array();
  for (const auto& root : roots) out.push_back(path_text(root));
  return out;
}

bool has_authorized_folders(App& app) {
  return app.state<FilesState>()->folders.with_lock(
      [](const std::vector<std::string>& folders) { return !folders.empty(); });
}

// Nothing is written while the unreadable list could not be moved aside, so its content survives.
void save_authorized_folders(FilesState& state) {
  if (state.list_unwritable) {
    report_failure("the folder list was not saved",
                   Error("the stored list could not be read, so it is not written over"));
    return;
  }
  const auto away = state.away.get();
  // Both files are written while the folders lock is held, so a concurrent change to the list
  // waits until the save ends.
  state.folders.with_lock([&](const std::vector<std::string>& folders) {
    // Each folder as it is now, reached without following a link; one that cannot be reached
    // so, and each folder that is away, keeps the identity recorded for it before.
    const auto recorded = read_folder_ids(state.folder_ids_file);
    const auto mounts = read_mount_table();
    std::vector<std::pair<std::string, FolderRecord>> records;
    std::vector<std::string> texts;
    for (const auto& folder : folders) {
      const std::string text = path_text(folder);
      texts.push_back(text);
      if (auto now = record_now(folder, mounts)) {
        records.emplace_back(text, *now);
      } else if (auto known = recorded.find(text); known != recorded.end()) {
        records.emplace_back(text, known->second);
      }
    }
    // Away folders follow the present ones, under their stored text and with their old records.
    for (const auto& text : away) {
      texts.push_back(text);
      if (auto known = recorded.find(text); known != recorded.end())
        records.emplace_back(text, known->second);
    }
    // The identities first: a folder listed without one is checked as an older version's.
    ignore_failure(write_file_atomic(state.folder_ids_file, folder_ids_text(records)),
                   "the folder identities were not saved");
    ignore_failure(write_file_atomic(state.folders_file, folder_list_text(texts)),
                   "the folder list was not saved");
  });
}

void remove_authorized_folder(std::vector<std::string>& folders, std::string_view folder) {
  // Every entry naming the same folder is removed, not just the first.
  std::erase_if(folders, [&](const std::string& entry) { return same_path(entry, folder); });
}

void notify_folders_changed(App& app) {
  // try_state allows a call before the files state exists; the callback is optional.
  auto state = app.try_state<FilesState>();
  if (state && state->on_folders_changed) state->on_folders_changed();
}

}  // namespace mirval::files
