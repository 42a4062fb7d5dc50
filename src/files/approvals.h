#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "files/files_state.h"
#include "files/path_check.h"

namespace mirval {
class App;
}

namespace mirval::files {

inline constexpr std::uint64_t APPROVAL_LIFETIME_SECONDS = 120;
inline constexpr const char* APPROVAL_REQUIRED = "approval required";
inline constexpr const char* APPROVAL_INVALID = "approval invalid or expired";
inline constexpr const char* QUESTION_OPEN = "another question is open";

// The one modal yes/no box of the program, owned by the main window when there is one. True
// only for Yes. One question at a time: while any of the program's modal dialogs is open (a
// question, a message box, a file or folder chooser), the box is not shown and counts as No. UI
// thread; holds it until answered.
bool ask_yes_no(App& app, const std::string& text, const std::string& title);
// Whether the owner has one of the program's modal dialogs open now, so that a caller can refuse
// a question rather than take it as the owner's No. UI thread.
bool question_open(App& app);
// Runs `task` now when no modal dialog is open, else on the UI queue once the last one closed,
// for a window that would cover the box the owner reads. UI thread.
void after_question(App& app, std::function<void()> task);

// `text` with every control character, U+2028, U+2029 and bidirectional formatting character
// shown as "<U+XXXX>", so a name cannot fake lines or reorder what the owner reads.
std::string visible_text(std::string_view text);

// How the owner is shown a path a change acts on: `resolved`, a path as resolve_authorized_path
// gave it, through visible_text.
std::string visible_path(std::string_view resolved);
// The same for a path not resolved yet: where the change will land, resolved in `mode` as the
// change resolves it; the text as given when it does not resolve (the change is then refused).
// Any thread.
std::string shown_path(App& app, std::string_view path, PathMode mode);
// A shown path as a text box that applies the bidirectional algorithm should be given it, so
// that it reads left to right, component after component: a path with right-to-left letters
// starts with a left-to-right mark and has each component isolated; any other is left as it is.
std::string laid_out_path(std::string_view shown);

// The text of the approval prompt in a UI language: the question, a blank line, the action
// word, ":", and the path on the next line; with a destination, "→ " and it on a further line.
// The paths are shown as given; callers pass the resolved ones through visible_text.
std::string approval_prompt_text(std::string_view language, std::string_view action,
                                 std::string_view path, const std::optional<std::string>& dst,
                                 bool remember);

// Asks the owner to approve `action` on the resolved paths, with the approval prompt text in the
// UI language, and logs the answer as "approval:<action>" with `sent_path`, the path as the page
// sent it. True only for Yes. UI thread; holds it until answered.
bool owner_approves(App& app, std::string_view action, std::string_view sent_path,
                    std::string_view resolved, const std::optional<std::string>& resolved_dst,
                    bool remember);

// "<16 hex digits of the grant second>-<counter in hex, at least 8 digits>".
std::string token_text(std::uint64_t unix_seconds, std::uint64_t counter);

// Makes a token for `approval` (its `expires` is set here), drops the expired ones and keeps the
// new one. Any thread.
std::string grant_approval(App& app, PendingApproval approval);

// Uses up a token that was granted for exactly this action, path text and destination text and
// has not expired: "approval required" when no such token exists, "approval invalid or expired"
// when it does but does not fit (it then stays). Any thread.
Result<void> check_approval_token(App& app, std::string_view token, std::string_view action,
                                  std::string_view path, const std::optional<std::string>& dst);

}  // namespace mirval::files
