// The page commands that change files: create, edit, move, delete, and open.

#include "files/fs_write.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "common/safe_fs.h"
#include "core/app.h"
#include "files/activity_log.h"
#include "files/approvals.h"
#include "files/backups.h"
#include "files/files_state.h"
#include "files/path_check.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"

namespace mirval::files {

Result<void> overwrite_with_history(App& app, std::string_view history_subfolder,
                                    const std::string& path, std::string_view content) {
  // What the user may not write is refused as the write itself would refuse it, before any copy.
  const struct stat st = TRY(writable_file(path));
  auto copied = backup_file_history(app, history_subfolder, path);
  if (!copied) {
    // No edit without its copy: the user's data is at stake exactly when something is wrong.
    log_fs_activity(app, "edit", path_text(path), false);
    return std::move(copied).error();
  }
  // An in-place write can leave a torn file behind, so it is tried only with a copy in hand.
  // A rename would make another user's file ours and cut its hard links; in place, both stay.
  if (*copied && st.st_uid != ::geteuid()) return overwrite_file_in_place(path, content);
  auto replaced = replace_file_atomic(path, content);
  if (replaced) return {};
  const int code = replaced.error().os_code;
  // In place, the file keeps the attributes and the ACL that a new file could not be given.
  if (*copied && (code == EACCES || code == EPERM || attributes_not_carried(replaced.error())))
    return overwrite_file_in_place(path, content);
  return replaced;
}

Result<json> fs_create(App& app, std::string path, std::string content) {
  platform::assert_ui_thread();
  const std::string target = TRY(resolve_authorized_path(app, path, PathMode::MayNotExist));
  // A dangling link counts as existing: writing through it would land outside the folders.
  if (entry_exists(target)) return Error("file already exists (use edit with approval)");
  // A shell or the desktop runs on its own what lands there, so the owner sees it coming.
  if (create_needs_owner(app, path, target)) {
    if (question_open(app)) return Error(QUESTION_OPEN);
    if (!owner_approves(app, "create", path, target, std::nullopt, false))
      return Error(APPROVAL_REQUIRED);
  }
  TRY(create_file_exclusive(target, content));
  log_fs_activity(app, "create", path_text(target), true);
  return json(nullptr);
}

Result<json> fs_edit(App& app, std::string path, std::string content, std::string token) {
  platform::assert_ui_thread();
  const std::string target = TRY(resolve_authorized_path(app, path, PathMode::MustExist));
  const bool remembered = app.state<FilesState>()->session_edits.with_lock(
      [&](const std::set<std::string>& edits) { return edits.contains(target); });
  if (!remembered) TRY(check_approval_token(app, token, "edit", path, std::nullopt));
  TRY(overwrite_with_history(app, "manual", target, content));
  log_fs_activity(app, "edit", path_text(target), true);
  return json(nullptr);
}

Result<void> open_checked_entry(App& app, const CheckedEntry& entry) {
  platform::assert_ui_thread();
  TRY(verify_entry(entry.path, entry.id));
  return app.platform().opener->open_path(entry.path);
}

Result<json> fs_move(App& app, std::string src, std::string dst, std::string token) {
  platform::assert_ui_thread();
  const std::string from = TRY(resolve_authorized_path(app, src, PathMode::MustExist));
  TRY(check_holds_no_program_folder(app, from));
  const std::string to = TRY(resolve_authorized_path(app, dst, PathMode::MayNotExist));
  // Before the token is looked at, so the token stays good for another destination.
  if (entry_exists(to)) return Error("exists");
  TRY(check_approval_token(app, token, "move", src, dst));
  TRY(rename_no_replace(from, to));
  log_fs_activity(app, "move", path_text(from) + " -> " + path_text(to), true);
  return json(nullptr);
}

Result<json> fs_delete(App& app, std::string path, std::string token) {
  platform::assert_ui_thread();
  const CheckedEntry target = TRY(resolve_authorized_entry(app, path));
  TRY(check_holds_no_program_folder(app, target.path));
  TRY(check_approval_token(app, token, "delete", path, std::nullopt));
  TRY(delete_to_recycle_bin(app, target));
  log_fs_activity(app, "delete", path_text(target.path), true);
  return json(nullptr);
}

Result<json> fs_open_path(App& app, std::string path) {
  platform::assert_ui_thread();
  const CheckedEntry target = TRY(resolve_authorized_entry(app, path));
  TRY(open_checked_entry(app, target));
  log_fs_activity(app, "open_path", path_text(target.path), true);
  return json(nullptr);
}

}  // namespace mirval::files
