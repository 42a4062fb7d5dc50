// The executor of the assistant's file steps: the same checks and safe file operations as the
// page commands, with the assistant's own result shapes and limits.

#include "files/remote_files.h"

#include <sys/stat.h>
#include <functional>
#include <map>

#include <openssl/evp.h>

#include "common/file_io.h"
#include "common/hex.h"
#include "common/safe_fs.h"
#include "common/text.h"
#include "common/tree_walk.h"
#include "core/app.h"
#include "files/activity_log.h"
#include "files/backups.h"
#include "files/file_stat.h"
#include "files/files_state.h"
#include "files/fs_search.h"
#include "files/fs_write.h"
#include "files/path_check.h"
#include "files/text_prefix.h"

namespace mirval::files {
namespace {

// The longest task id, in bytes, that is used as a folder name as it is; longer ids are hashed.
constexpr std::size_t MAX_PLAIN_TASK_FOLDER_BYTES = 200;

// A member the action uses, as text: anything but a string counts as "".
std::string arg_string(const json& args, const char* key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string_view type_of(const FileStat& stat) { return stat.is_dir ? "dir" : "file"; }

// The search starts at the resolved path, which must exist, and the searcher is given
// MAX_REMOTE_SEARCH_MATCHES as its cap.
Result<json> search(App& app, const std::string&, const json& args) {
  const std::string root =
      TRY(resolve_authorized_path(app, arg_string(args, "path"), PathMode::MustExist));
  json data = json::array();
  for (const auto& match :
       search_authorized(app, root, arg_string(args, "query"), MAX_REMOTE_SEARCH_MATCHES)) {
    // A match with an empty name is reported under its path, so every entry has a name to show.
    data.push_back({{"name", match.name.empty() ? match.path : match.name},
                    {"path", match.path},
                    {"size", match.size},
                    {"type", type_of(match)}});
  }
  // Only a completed search is logged; a failed resolve has already returned through TRY.
  log_fs_activity(app, "search", path_text(root), true);
  return json{{"data", std::move(data)}};
}

Result<json> list(App& app, const std::string&, const json& args) {
  const std::string folder =
      TRY(resolve_authorized_path(app, arg_string(args, "path"), PathMode::MustExist));
  struct stat st {};
  // stat follows links, so a link to a folder passes this test.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error("not a directory");
  // As in the page listing, the program's own folders are not shown.
  const ProgramFolders& program = app.state<FilesState>()->program;
  json data = json::array();
  TRY(list_dir(folder, [&](int dir_fd, const char* name) {
    const std::string path = join_path(folder, name);
    // Program folders are skipped before the cap is counted, so they never use up the entry limit.
    if (program.is_folder_at(path, dir_fd, name)) return WalkStep::Continue;
    const FileStat entry = listed_entry(app, path, dir_fd, name);
    data.push_back({{"modified", entry.modified},
                    {"name", path_text(name)},
                    {"size", entry.size},
                    {"type", type_of(entry)}});
    // Stops right after the entry that brings the count to MAX_REMOTE_LIST_ENTRIES, so a listing
    // never holds more.
    return data.size() >= MAX_REMOTE_LIST_ENTRIES ? WalkStep::Stop : WalkStep::Continue;
  }));
  log_fs_activity(app, "list", path_text(folder), true);
  return json{{"data", std::move(data)}};
}

Result<json> read(App& app, const std::string&, const json& args) {
  const std::string file =
      TRY(resolve_authorized_path(app, arg_string(args, "path"), PathMode::MustExist));
  // Only the first MAX_REMOTE_READ_CHARS characters are kept, but the whole file must be UTF-8.
  auto prefix = TRY(read_text_prefix(file, MAX_REMOTE_READ_CHARS));
  // Logged before the binary check, so a refused binary read still leaves a line, marked as
  // failed.
  log_fs_activity(app, "read", path_text(file), prefix.is_text);
  if (!prefix.is_text) return Error("binary");
  return json{{"text", std::move(prefix.text)}};
}

Result<json> create(App& app, const std::string&, const json& args) {
  const std::string target =
      TRY(resolve_authorized_path(app, arg_string(args, "path"), PathMode::MayNotExist));
  // A dangling link counts as existing: writing through it would land outside the folders.
  if (entry_exists(target)) return Error("exists");
  TRY(create_file_exclusive(target, arg_string(args, "content")));
  log_fs_activity(app, "create", path_text(target), true);
  return json::object();
}

Result<json> mkdir(App& app, const std::string&, const json& args) {
  const std::string target =
      TRY(resolve_authorized_path(app, arg_string(args, "path"), PathMode::MayNotExist));
  if (entry_exists(target)) return Error("exists");
  // The parent exists (the check makes sure of it), so exactly one folder is new.
  TRY(create_dir_exclusive(target));
  log_fs_activity(app, "mkdir", path_text(target), true);
  return json::object();
}

Result<json> edit(App& app, const std::string& task_id, const json& args) {
  const std::string target =
      TRY(resolve_authorized_path(app, arg_string(args, "path"), PathMode::MustExist));
  // The task's history folder keeps the content from before the change, so all edits of one task
  // share one folder.
  TRY(overwrite_with_history(app, task_history_folder(task_id), target,
                             arg_string(args, "content")));
  log_fs_activity(app, "edit", path_text(target), true);
  return json::object();
}

Result<json> move(App& app, const std::string&, const json& args) {
  const std::string from =
      TRY(resolve_authorized_path(app, arg_string(args, "path"), PathMode::MustExist));
  // A move of a folder that holds a program folder is refused before the destination is even
  // resolved.
  TRY(check_holds_no_program_folder(app, from));
  const std::string to =
      TRY(resolve_authorized_path(app, arg_string(args, "dst"), PathMode::MayNotExist));
  // An existing destination is refused with "exists" and is never replaced.
  if (entry_exists(to)) return Error("exists");
  TRY(rename_no_replace(from, to));
  log_fs_activity(app, "move", path_text(from) + " -> " + path_text(to), true);
  return json::object();
}

Result<json> remove(App& app, const std::string&, const json& args) {
  // The checked entry, not only its path, is handed to the recycle bin step.
  const CheckedEntry target = TRY(resolve_authorized_entry(app, arg_string(args, "path")));
  TRY(check_holds_no_program_folder(app, target.path));
  TRY(delete_to_recycle_bin(app, target));
  log_fs_activity(app, "delete", path_text(target.path), true);
  return json::object();
}

using Action = Result<json> (*)(App&, const std::string& task_id, const json& args);

// Built once, on first use; the std::less<> comparator lets run_file_action look names up by
// string_view without building a string.
const std::map<std::string, Action, std::less<>>& actions() {
  static const std::map<std::string, Action, std::less<>> table = {
      {"search", search}, {"list", list}, {"read", read}, {"create", create},
      {"mkdir", mkdir},   {"edit", edit}, {"move", move}, {"delete", remove},
  };
  return table;
}

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_PLAIN_TASK_FOLDER_BYTES || !is_valid_utf8(name))
    return false;
  // Names made only of dots, such as "." or "..", would name the folder itself or its parent.
  if (name.find_first_not_of('.') == std::string_view::npos) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    // C0 controls and DEL.
    if (b < 0x20 || b == 0x7F) return false;
    // U+0080 to U+009F, the C1 controls.
    if (b == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0)
      return false;
    // Separators and the characters Windows refuses in names are all ASCII, so a byte compare
    // never hits part of a multibyte character.
    if (std::string_view("/\\:*?\"<>|").find(name[i]) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

bool create_step_needs_owner(App& app, std::string_view path) {
  auto resolved = resolve_authorized_path(app, path, PathMode::MayNotExist);
  // A path that does not resolve gives false without consulting create_needs_owner.
  return resolved && create_needs_owner(app, path, *resolved);
}

std::string task_history_folder(std::string_view task_id) {
  // Example: "task-42" is used as it is, while "a/b" becomes "sha256-" followed by the hash.
  if (is_plain_folder_name(task_id)) return std::string(task_id);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(task_id.data(), task_id.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    size = 0;
  // SHA-256 gives 32 bytes, so the name is "sha256-" followed by 64 hex characters.
  return "sha256-" + hex_encode(std::span<const std::uint8_t>(digest, size));
}

Result<json> run_file_action(App& app, std::string_view task_id, std::string_view action,
                             const json& args) {
  const auto& table = actions();
  auto it = table.find(action);
  // Names are matched exactly, so "Delete" or " list" is unknown.
  if (it == table.end()) return Error("unknown action");
  // The task id is copied into a std::string for the action signature; only edit uses it.
  return it->second(app, std::string(task_id), args);
}

}  // namespace mirval::files
