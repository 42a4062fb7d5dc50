/*
 * Asks the owner, on the UI thread, to approve a file change, and keeps single-use approval tokens
 * that a later request must present. Before a path reaches the prompt, visible_text turns control,
 * line-separator and bidirectional formatting characters into "<U+XXXX>" codes. laid_out_path then
 * wraps each component of a right-to-left path in an isolate. grant_approval stores a
 * PendingApproval under a new token in the locked map of FilesState, and check_approval_token
 * removes it on the first exact match made before it expires.
 */
#include "files/approvals.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "common/clock.h"
#include "common/text.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/ui_language.h"
#include "files/activity_log.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"

#include <unicode/uchar.h>

namespace mirval::files {
namespace {

// The C0 controls, DEL and the C1 controls, the Arabic letter mark, the left-to-right and
// right-to-left marks, the embeddings and overrides (U+202A to U+202E), the isolates (U+2066 to
// U+2069) and the line and paragraph separators.
bool must_show_as_code(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

bool has_right_to_left_letters(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ICU gives Hebrew-type letters U_RIGHT_TO_LEFT and Arabic-script letters
    // U_RIGHT_TO_LEFT_ARABIC, so the first letter of either kind ends the scan.
    const auto direction = u_charDirection(static_cast<UChar32>(next_scalar(text, i)));
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return true;
  }
  return false;
}

std::string_view action_word(const PromptTexts& texts, std::string_view action) {
  if (action == "edit") return texts.overwrite_word;
  if (action == "move") return texts.move_word;
  if (action == "delete") return texts.delete_word;
  // An unknown action is shown as its own text, which owner_approves has already passed through
  // visible_text.
  return action;
}

}  // namespace

bool ask_yes_no(App& app, const std::string& text, const std::string& title) {
  platform::assert_ui_thread();
  // Any open box or chooser runs a nested loop that goes on serving pages, so a question would
  // open on top of it and take the click the owner meant for it. It is not queued either: it
  // would wait inside that loop, holding back the first answer until it is answered.
  if (app.dialogs().open()) return false;
  // The box is given the main window as its owner only while that window exists.
  const std::string owner = app.platform().windows->exists("main") ? "main" : "";
  return app.dialogs().ask_yes_no(owner, title, text);
}

bool question_open(App& app) { return app.dialogs().open(); }

void after_question(App& app, std::function<void()> task) {
  app.dialogs().after_closed(std::move(task));
}

bool owner_approves(App& app, std::string_view action, std::string_view sent_path,
                    std::string_view resolved, const std::optional<std::string>& resolved_dst,
                    bool remember) {
  platform::assert_ui_thread();
  // The owner sees where the change really lands, written so that no character can hide or
  // reorder any of it.
  std::optional<std::string> shown_dst;
  if (resolved_dst) shown_dst = laid_out_path(visible_path(*resolved_dst));
  const std::string text =
      approval_prompt_text(ui_language(app), visible_text(action),
                           laid_out_path(visible_path(resolved)), shown_dst, remember);
  const bool yes = ask_yes_no(app, text, "MIRVAL");
  // The log keeps the path as the page sent it, not the resolved one, and records a No that came
  // from another dialog being open.
  log_fs_activity(app, "approval:" + std::string(action), sent_path, yes);
  return yes;
}

std::string visible_text(std::string_view text) {
  // The text is made valid UTF-8 first, so the loop below always decodes whole scalars.
  const std::string valid = lossy_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t start = i;
    const char32_t c = next_scalar(valid, i);
    if (must_show_as_code(c)) {
      char code[16];
      // A tab (0x09) becomes "<U+0009>" and U+202E becomes "<U+202E>"; %04X pads to four digits,
      // and the largest scalar, "<U+10FFFF>", still fits in the buffer.
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
      out += code;
    } else {
      // Any other character is copied as its original bytes.
      out.append(valid, start, i - start);
    }
  }
  return out;
}

std::string visible_path(std::string_view resolved) { return visible_text(path_text(resolved)); }

std::string laid_out_path(std::string_view shown) {
  if (!has_right_to_left_letters(shown)) return std::string(shown);
  // UAX #9: the mark makes the line left to right, and each component between FSI (U+2068) and
  // PDI (U+2069) is ordered apart from its neighbours.
  std::string out = "\u200E";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = shown.find('/', start);
    // For the last component slash is npos, so the length is still past the end and substr takes
    // the rest; "/home/x" gives the parts "", "home" and "x", and the empty first part keeps only
    // its slash.
    const std::string_view part = shown.substr(start, slash - start);
    if (!part.empty()) out += "\u2068" + std::string(part) + "\u2069";
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

std::string shown_path(App& app, std::string_view path, PathMode mode) {
  auto resolved = resolve_authorized_path(app, path, mode);
  // A path that does not resolve is shown as the raw text, still through visible_text.
  return resolved ? visible_path(*resolved) : visible_text(path);
}

std::string approval_prompt_text(std::string_view language, std::string_view action,
                                 std::string_view path, const std::optional<std::string>& dst,
                                 bool remember) {
  const PromptTexts& texts = texts_for_language(PROMPT_TEXTS_LANGUAGES, language);
  std::string text(remember ? texts.approve_saving : texts.approve);
  text += "\n\n";
  text += action_word(texts, action);
  text += ":\n";
  text += path;
  if (dst) {
    text += "\n\u2192 ";
    text += *dst;
  }
  return text;
}

// For seconds 255 and counter 1 this gives "00000000000000ff-00000001"; the 48-byte buffer holds
// both fields at their full 16 hex digits.
std::string token_text(std::uint64_t unix_seconds, std::uint64_t counter) {
  char text[48];
  std::snprintf(text, sizeof text, "%016llx-%08llx", static_cast<unsigned long long>(unix_seconds),
                static_cast<unsigned long long>(counter));
  return text;
}

std::string grant_approval(App& app, PendingApproval approval) {
  auto state = app.state<FilesState>();
  const std::int64_t signed_now = app.clock().unix_seconds();
  // A clock at or before 1970 counts as second 0, so the expiry below never wraps.
  const std::uint64_t now = signed_now > 0 ? static_cast<std::uint64_t>(signed_now) : 0;
  // The shared counter keeps two tokens granted in the same second apart.
  const std::string token = token_text(now, state->approval_counter.fetch_add(1));
  approval.expires = now + APPROVAL_LIFETIME_SECONDS;
  state->approvals.with_lock([&](std::map<std::string, PendingApproval>& approvals) {
    // Expired grants are swept only here, on each new grant; an entry whose expiry equals now is
    // already expired.
    std::erase_if(approvals, [&](const auto& entry) { return entry.second.expires <= now; });
    approvals.insert_or_assign(token, std::move(approval));
  });
  return token;
}

Result<void> check_approval_token(App& app, std::string_view token, std::string_view action,
                                  std::string_view path, const std::optional<std::string>& dst) {
  auto state = app.state<FilesState>();
  const std::int64_t now = app.clock().unix_seconds();
  return state->approvals.with_lock(
      [&](std::map<std::string, PendingApproval>& approvals) -> Result<void> {
        auto it = approvals.find(std::string(token));
        if (it == approvals.end()) return Error(APPROVAL_REQUIRED);
        const PendingApproval& granted = it->second;
        // Valid only strictly before the expiry: a grant made at second 1000 has expiry 1120 and
        // is accepted through second 1119. A negative clock never fits.
        const bool fits = now >= 0 && static_cast<std::uint64_t>(now) < granted.expires &&
                          granted.action == action && granted.path == path && granted.dst == dst;
        // A token that does not fit stays in the map; only an accepted check erases it, so each
        // token is used at most once.
        if (!fits) return Error(APPROVAL_INVALID);
        approvals.erase(it);
        return {};
      });
}

}  // namespace mirval::files
