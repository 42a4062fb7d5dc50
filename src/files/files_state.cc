#include "files/files_state.h"

#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"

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

std::shared_ptr<FilesState> load_files_state(const std::string& local_dir) {
  auto state = std::make_shared<FilesState>();
  state->folders_file = join_path(local_dir, "authorized_folders.json");
  state->activity_log = join_path(local_dir, "fs-activity.jsonl");
  std::vector<std::string> folders;
  if (auto bytes = read_file(state->folders_file); bytes && is_valid_utf8(*bytes)) {
    for (const auto& stored : parse_folder_list(*bytes)) {
      if (auto canonical = canonical_path(stored)) folders.push_back(*canonical);
    }
  }
  state->folders.set(std::move(folders));
  return state;
}

}  // namespace mirval::files
