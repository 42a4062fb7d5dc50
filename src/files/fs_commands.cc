/*
 * Answers every page file command with an error that names the command as not available yet,
 * whatever its arguments. No path is resolved, no owner is asked, no picker opens and nothing is
 * read, written or logged.
 */
#include "files/fs_commands.h"

// FIXME: the file commands are not built yet; each answers with an error until it is.

namespace mirval::files {

Result<json> fs_activity(App&, std::uint64_t) { return Error("fs_activity is not available yet"); }
Result<json> fs_authorize_folder(App&, std::optional<std::string>) {
  return Error("fs_authorize_folder is not available yet");
}
Result<json> fs_create(App&, std::string, std::string) {
  return Error("fs_create is not available yet");
}
Result<json> fs_delete(App&, std::string, std::string) {
  return Error("fs_delete is not available yet");
}
Result<json> fs_edit(App&, std::string, std::string, std::string) {
  return Error("fs_edit is not available yet");
}
Result<json> fs_list(App&, std::string) { return Error("fs_list is not available yet"); }
Result<json> fs_list_folders(App&) { return Error("fs_list_folders is not available yet"); }
Result<json> fs_move(App&, std::string, std::string, std::string) {
  return Error("fs_move is not available yet");
}
Result<json> fs_open_path(App&, std::string) { return Error("fs_open_path is not available yet"); }
Result<json> fs_read(App&, std::string) { return Error("fs_read is not available yet"); }
// No owner is asked and no token is granted here, so no edit, move or delete can get a token
// through this answer.
Result<json> fs_request_approval(App&, std::string, std::string, std::optional<std::string>,
                                 std::optional<bool>) {
  return Error("fs_request_approval is not available yet");
}
// Nothing leaves the folder list, whether a path, a name or neither is given.
Result<json> fs_revoke_folder(App&, std::optional<std::string>, std::optional<std::string>) {
  return Error("fs_revoke_folder is not available yet");
}
Result<json> fs_search(App&, std::string, std::string) {
  return Error("fs_search is not available yet");
}
Result<json> fs_stat(App&, std::string) { return Error("fs_stat is not available yet"); }

}  // namespace mirval::files
