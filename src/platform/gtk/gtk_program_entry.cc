/*
 * Builds desktop-entry text, with a main group and one "Desktop Action" group per action, for both
 * the per-user entry and the entry a package installs. GtkProgramEntry keeps the schemes and
 * actions under its mutex. add_scheme and set_actions each build the new state, rewrite the whole
 * file through write_locked, and store that state in the members only after the write succeeds, so
 * a failed write leaves the members as they were. When packaged() and a system entry of the same
 * file name exists, add_scheme only checks that entry's MimeType list and set_actions writes
 * nothing.
 */
#include "platform/gtk/gtk_program_entry.h"

#include <glib.h>

#include <algorithm>

#include "common/file_io.h"
#include "platform/gtk/gtk_app_icon.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {
namespace {

// The group every key outside an action goes into; action groups are named "Desktop Action <id>"
// instead.
constexpr const char* MAIN = "Desktop Entry";

// Action identifiers are made of [A-Za-z0-9-] (the spec's "Additional applications actions").
bool is_action_id(std::string_view id) {
  // An empty id is refused too, as it would name a group "Desktop Action " with nothing after it;
  // "open-2" passes, "open tab" fails at the space.
  if (id.empty()) return false;
  for (char c : id) {
    if (!g_ascii_isalnum(c) && c != '-') return false;
  }
  return true;
}

// Every action id is checked before anything is built, so one bad id returns an Error and no
// partial file.
Result<DesktopFile> entry_file(std::string_view exe, std::string_view product_name,
                               std::string_view desktop_id, const std::optional<std::string>& icon,
                               const std::set<std::string>& schemes,
                               const std::vector<JumpTask>& actions, bool shown) {
  std::vector<std::string> mime_types;
  // The set iterates in sorted order, so {"web", "mail"} lists x-scheme-handler/mail before
  // x-scheme-handler/web whatever order they were added in.
  for (const auto& s : schemes) mime_types.push_back("x-scheme-handler/" + s);
  std::vector<std::string> action_ids;
  for (const auto& action : actions) {
    if (!is_action_id(action.id)) return Error("invalid desktop action id");
    action_ids.push_back(action.id);
  }
  DesktopFile file;
  file.set_string(MAIN, "Type", "Application");
  file.set_string(MAIN, "Name", product_name);
  // The %u field code lets the launcher pass one URL, which is how a link of a handled scheme
  // reaches the program.
  file.set_string(MAIN, "Exec", exec_line({std::string(exe)}, "%u"));
  // Launchers skip an entry whose program is gone, so one left behind by a removed program
  // starts nothing.
  file.set_string(MAIN, "TryExec", exe);
  if (icon) file.set_string(MAIN, "Icon", *icon);
  file.set_boolean(MAIN, "Terminal", false);
  // A shown entry leaves the key out rather than writing false.
  if (!shown) file.set_boolean(MAIN, "NoDisplay", true);
  if (!mime_types.empty()) file.set_list(MAIN, "MimeType", mime_types);
  if (!action_ids.empty()) file.set_list(MAIN, "Actions", action_ids);
  file.set_string(MAIN, "StartupWMClass", desktop_id);
  for (const auto& action : actions) {
    std::vector<std::string> argv{std::string(exe)};
    argv.insert(argv.end(), action.arguments.begin(), action.arguments.end());
    // Each argument is quoted by the Exec rules, so a URL with "?", "&" or "%" stays one
    // argument and no field code can be smuggled in.
    const std::string group = "Desktop Action " + action.id;
    file.set_string(group, "Name", action.title);
    file.set_string(group, "Exec", exec_line(argv));
  }
  return file;
}

// The scheme types the system entry at `path` lists.
std::vector<std::string> listed_types(const std::string& path) {
  // A file that fails to load, or has no MimeType key, yields an empty list.
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gsize count = 0;
    char** types = g_key_file_get_string_list(file, MAIN, "MimeType", &count, nullptr);
    if (types) out.assign(types, types + count);
    g_strfreev(types);
  }
  g_key_file_free(file);
  return out;
}

}  // namespace

Result<std::string> program_entry_text(std::string_view exe, std::string_view product_name,
                                       std::string_view desktop_id,
                                       const std::optional<std::string>& icon,
                                       const std::set<std::string>& schemes,
                                       const std::vector<JumpTask>& actions) {
  // The per-user entry passes shown=false, so launchers hide it from their menus.
  return TRY(entry_file(exe, product_name, desktop_id, icon, schemes, actions, false)).text();
}

Result<std::string> installed_entry_text(std::string_view exe, std::string_view product_name,
                                         std::string_view desktop_id,
                                         const std::set<std::string>& schemes,
                                         const std::vector<JumpTask>& actions,
                                         const InstalledEntry& extra) {
  DesktopFile file = TRY(
      entry_file(exe, product_name, desktop_id, std::string(desktop_id), schemes, actions, true));
  if (!extra.comment.empty()) file.set_string(MAIN, "Comment", extra.comment);
  if (!extra.categories.empty()) file.set_list(MAIN, "Categories", extra.categories);
  if (!extra.keywords.empty()) file.set_list(MAIN, "Keywords", extra.keywords);
  // Launchers then give the start a startup id, which lets the first window come forward.
  file.set_boolean(MAIN, "StartupNotify", true);
  for (const auto& [locale, titles] : extra.localized_titles) {
    // Titles match actions by index, so with 2 actions a "pt" list of 3 titles fails the whole
    // call and no text is returned.
    if (titles.size() != actions.size()) return Error("a title for each action");
    for (std::size_t i = 0; i < actions.size(); ++i) {
      file.set_locale_string("Desktop Action " + actions[i].id, "Name", locale, titles[i]);
    }
  }
  return file.text();
}

std::optional<std::string> system_entry_path(const std::string& file_name) {
  // Directories are tried in g_get_system_data_dirs order, and the first regular file found wins.
  for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    std::string path = join_path(join_path(*dir, "applications"), file_name);
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return path;
  }
  return std::nullopt;
}

Result<std::optional<std::string>> GtkProgramEntry::add_scheme(std::string_view scheme) {
  std::lock_guard lock(m_mutex);
  // A packaged program with no system entry found falls through and writes its own user entry.
  if (packaged()) {
    if (auto installed = system_entry_path(file_name())) {
      const auto types = listed_types(*installed);
      const std::string type = "x-scheme-handler/" + std::string(scheme);
      // The desktop's index of installed entries makes the package's the handler.
      if (std::find(types.begin(), types.end(), type) != types.end()) return std::nullopt;
      return Error("the package's desktop entry does not handle " + type);
    }
  }
  // Works on a copy: an already present scheme leaves the set unchanged but the file is still
  // rewritten.
  auto schemes = m_schemes;
  schemes.insert(std::string(scheme));
  TRY(write_locked(schemes, m_actions));
  m_schemes = std::move(schemes);
  // The user entry's path, <user data dir>/applications/<desktop id>.desktop.
  return join_path(dir(), file_name());
}

Result<void> GtkProgramEntry::set_actions(const std::vector<JumpTask>& actions) {
  std::lock_guard lock(m_mutex);
  // Succeeds without storing the actions, so m_actions keeps its old value.
  if (packaged() && system_entry_path(file_name())) return {};
  TRY(write_locked(m_schemes, actions));
  m_actions = actions;
  return {};
}

std::string GtkProgramEntry::dir() const {
  return join_path(g_get_user_data_dir(), "applications");
}

std::string GtkProgramEntry::file_name() const { return m_identity.desktop_id.get() + ".desktop"; }

Result<void> GtkProgramEntry::write_locked(const std::set<std::string>& schemes,
                                           const std::vector<JumpTask>& actions) {
  // Both callers hold m_mutex; the executable path is looked up again on every write.
  const std::string exe = TRY(self_executable());
  const std::string text =
      TRY(program_entry_text(exe, m_identity.product_name, m_identity.desktop_id.get(),
                             entry_icon(m_identity, packaged()), schemes, actions));
  return write_desktop_file(dir(), file_name(), text);
}

}  // namespace mirval::platform::gtk
