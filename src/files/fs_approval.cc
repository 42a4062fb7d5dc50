// The page's request for the owner's approval of a change.

#include "files/fs_approval.h"

#include "core/app.h"
#include "files/approvals.h"
#include "files/files_state.h"
#include "files/path_check.h"

namespace mirval::files {

Result<json> fs_request_approval(App& app, std::string action, std::string path,
                                 std::optional<std::string> dst, std::optional<bool> remember) {
  const PathMode mode = action == "create" ? PathMode::MayNotExist : PathMode::MustExist;
  const std::string resolved = TRY(resolve_authorized_path(app, path, mode));
  std::optional<std::string> resolved_dst;
  if (dst) resolved_dst = TRY(resolve_authorized_path(app, *dst, PathMode::MayNotExist));
  const bool remember_edit = remember.value_or(false) && action == "edit";
  // Not the owner's No: nothing was asked, and the page may ask again once the open question is
  // answered.
  if (question_open(app)) return Error(QUESTION_OPEN);

  // The token stays bound to the texts the page sent.
  const bool yes = owner_approves(app, action, path, resolved, resolved_dst, remember_edit);
  if (!yes) return Error("denied");

  if (remember_edit) {
    app.state<FilesState>()->session_edits.with_lock(
        [&](std::set<std::string>& edits) { edits.insert(resolved); });
  }
  return json(grant_approval(app, PendingApproval{action, path, dst, 0}));
}

}  // namespace mirval::files
