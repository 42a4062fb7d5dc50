#include "files/files_state.h"

#include <sys/stat.h>

#include "common/clock.h"
#include "common/failure.h"
#include "common/file_io.h"
#include "common/text.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "files/activity_log.h"
#include "files/path_check.h"

namespace mirval::files {

std::vector<std::string> parse_folder_list(std::string_view text) {
  auto value = parse_json(text);
  if (!value || !value->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::map<std::string, EntryId> parse_folder_ids(std::string_view text) {
  std::map<std::string, EntryId> out;
  auto value = parse_json(text);
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    if (!item.is_object()) continue;
    auto dev = item.find("dev");
    auto ino = item.find("ino");
    auto path = item.find("path");
    if (dev == item.end() || ino == item.end() || path == item.end() ||
        !dev->is_number_unsigned() || !ino->is_number_unsigned() || !path->is_string())
      continue;
    out[path->get<std::string>()] = EntryId{static_cast<dev_t>(dev->get<std::uint64_t>()),
                                            static_cast<ino_t>(ino->get<std::uint64_t>())};
  }
  return out;
}

std::string folder_ids_text(const std::vector<std::pair<std::string, EntryId>>& ids) {
  json out = json::array();
  for (const auto& [path, id] : ids) {
    json record = json::object();
    record["dev"] = static_cast<std::uint64_t>(id.dev);
    record["ino"] = static_cast<std::uint64_t>(id.ino);
    record["path"] = path_text(path);
    out.push_back(std::move(record));
  }
  return out.dump(2, ' ', false, json::error_handler_t::replace);
}

namespace {

std::map<std::string, EntryId> read_folder_ids(const std::string& file) {
  auto bytes = read_file(file);
  if (!bytes) return {};
  return parse_folder_ids(*bytes);
}

}  // namespace

std::shared_ptr<FilesState> load_files_state(App& app) {
  auto state = std::make_shared<FilesState>();
  state->program = ProgramFolders::resolve(app);
  const auto& local = state->program.local();
  const std::string local_dir = local ? local->path : app_data_dir(app);
  state->folders_file = join_path(local_dir, "authorized_folders.json");
  state->activity_file = join_path(local_dir, "fs-activity.jsonl");
  state->folder_ids_file = join_path(local_dir, "authorized_folder_ids.json");
  std::vector<std::string> folders;
  const auto recorded = read_folder_ids(state->folder_ids_file);
  // The records kept: one per stored folder, those of folders that are away kept for their
  // return.
  std::vector<std::pair<std::string, EntryId>> records;
  bool recorded_now = false;
  if (auto bytes = read_file(state->folders_file); bytes && is_valid_utf8(*bytes)) {
    for (const auto& stored : parse_folder_list(*bytes)) {
      const auto known = recorded.find(stored);
      if (known != recorded.end()) records.emplace_back(stored, known->second);
      auto canonical = canonical_path(stored);
      struct stat st {};
      if (!canonical || ::stat(canonical->c_str(), &st) != 0) continue;
      if (known == recorded.end()) {
        records.emplace_back(stored, entry_id(st));
        recorded_now = true;
      } else if (known->second != entry_id(st)) {
        // The path now leads elsewhere: what it reaches was never authorized.
        append_log_line(state->activity_file,
                        activity_line("drop_folder", stored, false, app.clock().unix_seconds()));
        continue;
      }
      folders.push_back(*canonical);
    }
  }
  if (recorded_now)
    ignore_failure(write_file_atomic(state->folder_ids_file, folder_ids_text(records)),
                   "the folder identities were not recorded");
  state->folders.set(std::move(folders));
  return state;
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

void save_authorized_folders(FilesState& state) {
  state.folders.with_lock([&](const std::vector<std::string>& folders) {
    // Each folder as it is now, reached without following a link; one that cannot be reached
    // so keeps the identity recorded for it before.
    const auto recorded = read_folder_ids(state.folder_ids_file);
    std::vector<std::pair<std::string, EntryId>> records;
    for (const auto& folder : folders) {
      const std::string text = path_text(folder);
      if (auto id = entry_id_nofollow(folder)) {
        records.emplace_back(text, *id);
      } else if (auto known = recorded.find(text); known != recorded.end()) {
        records.emplace_back(text, known->second);
      }
    }
    // The identities first: a folder listed without one is recorded as it is at the next start.
    ignore_failure(write_file_atomic(state.folder_ids_file, folder_ids_text(records)),
                   "the folder identities were not saved");
    ignore_failure(write_file_atomic(state.folders_file, folder_list_text(folders)),
                   "the folder list was not saved");
  });
}

void remove_authorized_folder(std::vector<std::string>& folders, std::string_view folder) {
  std::erase_if(folders, [&](const std::string& entry) { return same_path(entry, folder); });
}

void notify_folders_changed(App& app) {
  auto state = app.try_state<FilesState>();
  if (state && state->on_folders_changed) state->on_folders_changed();
}

}  // namespace mirval::files
