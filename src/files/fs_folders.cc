// The folder commands: authorize through the picker, revoke, list.

#include "files/fs_folders.h"

#include <sys/stat.h>

#include "common/case_fold.h"
#include "common/file_io.h"
#include "common/text.h"
#include "core/app.h"
#include "core/modal_dialogs.h"
#include "core/ui_language.h"
#include "files/activity_log.h"
#include "files/approvals.h"
#include "files/files_state.h"
#include "files/path_check.h"
#include "platform/platform.h"

namespace mirval::files {
namespace {

using platform::UserFolder;

struct HintedFolder {
  UserFolder kind;
  // Its name under the home folder where the desktop names none.
  std::string_view english;
};

// The user folder a hint points at; the substrings are tested as written, letter case
// counting, and the first hit decides.
std::optional<HintedFolder> hinted_folder(std::string_view hint) {
  struct Rule {
    std::string_view needle;
    HintedFolder folder;
  };
  static constexpr HintedFolder DOWNLOADS{UserFolder::Downloads, "Downloads"};
  static constexpr HintedFolder DOCUMENTS{UserFolder::Documents, "Documents"};
  static constexpr HintedFolder DESKTOP{UserFolder::Desktop, "Desktop"};
  static constexpr HintedFolder PICTURES{UserFolder::Pictures, "Pictures"};
  static constexpr Rule RULES[] = {
      {"download", DOWNLOADS}, {"transfer", DOWNLOADS}, {"descarg", DOWNLOADS},
      {"document", DOCUMENTS}, {"desktop", DESKTOP},    {"ambiente", DESKTOP},
      {"escritorio", DESKTOP}, {"imag", PICTURES},      {"picture", PICTURES},
  };
  for (const auto& rule : RULES) {
    if (hint.find(rule.needle) != std::string_view::npos) return rule.folder;
  }
  return std::nullopt;
}

// The desktop's own folder of the kind, named in the user's language ("Transferências",
// "Descargas"); the home folder's English name only where the desktop names none.
std::optional<std::string> picker_start(App& app, const std::optional<std::string>& hint) {
  if (!hint) return std::nullopt;
  auto folder = hinted_folder(*hint);
  if (!folder) return std::nullopt;
  auto start = app.platform().known_folders->user_folder(folder->kind);
  if (!start) {
    auto profile = app.platform().environment->get("HOME");
    if (!profile) return std::nullopt;
    start = join_path(*profile, folder->english);
  }
  struct stat st {};
  if (::stat(start->c_str(), &st) != 0) return std::nullopt;
  return start;
}

std::string revoke_question(App& app, std::string_view folder) {
  return std::string(ui_texts(app, PROMPT_TEXTS_LANGUAGES).revoke_folder) + "\n\n" +
         std::string(folder);
}

// Saved, logged and announced after every change of the list.
void folders_changed(App& app, FilesState& state, std::string_view action,
                     const std::string& folder_text) {
  save_authorized_folders(state);
  log_fs_activity(app, action, folder_text, true);
  notify_folders_changed(app);
}

}  // namespace

Result<json> fs_authorize_folder(App& app, std::optional<std::string> hint) {
  // The picker carries the program's name: a desktop would otherwise title it with the
  // application id, or nothing, and a screen reader would say no more.
  auto chosen = app.dialogs().pick_folder("", "MIRVAL", picker_start(app, hint));
  if (!chosen) return json(nullptr);
  auto canonical = TRY(canonical_path(*chosen));
  // Such a folder would be stored and shown with U+FFFD in its name, a text that reaches
  // nothing: no path in it could be used, and it would be gone at the next start.
  if (!is_valid_utf8(canonical)) {
    platform::MessageSpec spec;
    spec.title = "MIRVAL";
    spec.text = std::string(ui_texts(app, PROMPT_TEXTS_LANGUAGES).folder_not_utf8) + "\n\n" +
                path_text(canonical);
    spec.kind = platform::MessageKind::Warning;
    (void)app.dialogs().message(spec);
    return Error(std::string(FOLDER_NOT_UTF8));
  }
  auto state = app.state<FilesState>();
  state->folders.with_lock([&](std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
      if (same_path(folder, canonical)) return;
    }
    folders.push_back(canonical);
  });
  // Chosen again by the owner, a folder shown as away is authorized as it now is.
  state->away.with_lock([&](std::vector<std::string>& away) {
    std::erase_if(away, [&](const std::string& text) { return same_path(text, canonical); });
  });
  const std::string text = path_text(canonical);
  folders_changed(app, *state, "authorize_folder", text);
  return json(text);
}

Result<json> fs_revoke_folder(App& app, std::optional<std::string> path,
                              std::optional<std::string> name) {
  auto state = app.state<FilesState>();
  const std::optional<std::string> wanted_name =
      !path && name ? std::optional<std::string>(lower_case(*name)) : std::nullopt;
  auto matched = state->folders.with_lock(
      [&](const std::vector<std::string>& folders) -> std::optional<std::string> {
        for (const auto& folder : folders) {
          if (path) {
            // The text as listed, byte for byte: no other spelling of the path matches.
            if (path_text(folder) == *path) return folder;
          } else if (wanted_name) {
            // The root has no last component, so no name names it.
            auto last = last_component(folder);
            if (!last.empty() && lower_case(path_text(last)) == *wanted_name) return folder;
          }
        }
        return std::nullopt;
      });
  if (!matched && path) {
    // A folder that is away is only ever named by its text from the list of those away.
    const bool was_away = state->away.with_lock([&](std::vector<std::string>& away) {
      return std::erase_if(away,
                           [&](const std::string& text) { return path_text(text) == *path; }) > 0;
    });
    if (was_away) {
      folders_changed(app, *state, "revoke_folder", *path);
      return json(*path);
    }
  }
  if (!matched) return json(nullptr);
  const std::string text = path_text(*matched);
  // A name is a guess at which folder is meant, so the owner confirms it.
  if (wanted_name && question_open(app)) return Error(QUESTION_OPEN);
  if (wanted_name && !ask_yes_no(app, revoke_question(app, text), "MIRVAL")) return json(nullptr);
  state->folders.with_lock(
      [&](std::vector<std::string>& folders) { remove_authorized_folder(folders, *matched); });
  folders_changed(app, *state, "revoke_folder", text);
  return json(text);
}

Result<json> fs_list_folders(App& app, bool away) {
  (void)bring_back_away_folders(app);
  if (away) return roots_to_json(app.state<FilesState>()->away.get());
  return roots_to_json(authorized_roots(app));
}

}  // namespace mirval::files
