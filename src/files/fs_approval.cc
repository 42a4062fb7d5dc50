// The page's request for the owner's approval of a change.

#include "core/app.h"
#include "files/activity_log.h"
#include "files/approvals.h"
#include "files/files_state.h"
#include "files/fs_commands.h"
#include "files/path_check.h"
#include "core/ui_language.h"

namespace mirval::files {

Result<json> fs_request_approval(App& app, std::string action, std::string path,
                                 std::optional<std::string> dst, std::optional<bool> remember) {
  const PathMode mode = action == "create" ? PathMode::MayNotExist : PathMode::MustExist;
  const std::string resolved = TRY(resolve_authorized_path(app, path, mode));
  std::optional<std::string> resolved_dst;
  if (dst) resolved_dst = TRY(resolve_authorized_path(app, *dst, PathMode::MayNotExist));
  const bool remember_edit = remember.value_or(false) && action == "edit";

  // The owner sees where the change really lands, written so that no character can hide or
  // reorder any of it; the token stays bound to the texts the page sent.
  std::optional<std::string> shown_dst;
  if (resolved_dst) shown_dst = visible_path(*resolved_dst);
  const std::string text = approval_prompt_text(ui_language(app), visible_text(action),
                                                visible_path(resolved), shown_dst, remember_edit);
  const bool yes = ask_yes_no(app, text, "MIRVAL");
  log_fs_activity(app, "approval:" + action, path, yes);
  if (!yes) return Error("denied");

  if (remember_edit) {
    app.state<FilesState>()->session_edits.with_lock(
        [&](std::set<std::string>& edits) { edits.insert(resolved); });
  }
  return json(grant_approval(app, PendingApproval{action, path, dst, 0}));
}

}  // namespace mirval::files
