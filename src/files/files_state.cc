#include "files/files_state.h"

#include "common/file_io.h"
#include "common/text.h"
#include "core/app.h"
#include "core/app_paths.h"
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

std::shared_ptr<FilesState> load_files_state(App& app) {
  auto state = std::make_shared<FilesState>();
  state->program = ProgramFolders::resolve(app);
  const auto& local = state->program.local();
  const std::string local_dir = local ? local->path : app_data_dir(app);
  state->folders_file = join_path(local_dir, "authorized_folders.json");
  state->activity_file = join_path(local_dir, "fs-activity.jsonl");
  std::vector<std::string> folders;
  if (auto bytes = read_file(state->folders_file); bytes && is_valid_utf8(*bytes)) {
    for (const auto& stored : parse_folder_list(*bytes)) {
      if (auto canonical = canonical_path(stored)) folders.push_back(*canonical);
    }
  }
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
    (void)write_file_atomic(state.folders_file, folder_list_text(folders));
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
