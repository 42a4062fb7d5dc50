#include "platform/gtk/gtk_program_entry.h"

#include <glib.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_app_icon.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {
namespace {

// Action identifiers are made of [A-Za-z0-9-] (the spec's "Additional applications actions").
bool is_action_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (!g_ascii_isalnum(c) && c != '-') return false;
  }
  return true;
}

}  // namespace

Result<std::string> program_entry_text(std::string_view exe, std::string_view product_name,
                                       std::string_view desktop_id,
                                       const std::optional<std::string>& icon,
                                       const std::set<std::string>& schemes,
                                       const std::vector<JumpTask>& actions) {
  std::vector<std::string> mime_types;
  for (const auto& s : schemes) mime_types.push_back("x-scheme-handler/" + s);
  std::vector<std::string> action_ids;
  for (const auto& action : actions) {
    if (!is_action_id(action.id)) return Error("invalid desktop action id");
    action_ids.push_back(action.id);
  }
  const std::string main = "Desktop Entry";
  DesktopFile file;
  file.set_string(main, "Type", "Application");
  file.set_string(main, "Name", product_name);
  file.set_string(main, "Exec", exec_line({std::string(exe)}, "%u"));
  if (icon) file.set_string(main, "Icon", *icon);
  file.set_boolean(main, "Terminal", false);
  file.set_boolean(main, "NoDisplay", true);
  if (!mime_types.empty()) file.set_list(main, "MimeType", mime_types);
  if (!action_ids.empty()) file.set_list(main, "Actions", action_ids);
  file.set_string(main, "StartupWMClass", desktop_id);
  for (const auto& action : actions) {
    std::vector<std::string> argv{std::string(exe)};
    argv.insert(argv.end(), action.arguments.begin(), action.arguments.end());
    // Each argument is quoted by the Exec rules, so a URL with "?", "&" or "%" stays one
    // argument and no field code can be smuggled in.
    const std::string group = "Desktop Action " + action.id;
    file.set_string(group, "Name", action.title);
    file.set_string(group, "Exec", exec_line(argv));
  }
  return file.text();
}

Result<void> GtkProgramEntry::add_scheme(std::string_view scheme) {
  std::lock_guard lock(m_mutex);
  auto schemes = m_schemes;
  schemes.insert(std::string(scheme));
  TRY(write_locked(schemes, m_actions));
  m_schemes = std::move(schemes);
  return {};
}

Result<void> GtkProgramEntry::set_actions(const std::vector<JumpTask>& actions) {
  std::lock_guard lock(m_mutex);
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
  const std::string exe = TRY(self_executable());
  const std::string text =
      TRY(program_entry_text(exe, m_identity.product_name, m_identity.desktop_id.get(),
                             entry_icon(m_identity), schemes, actions));
  return write_desktop_file(dir(), file_name(), text);
}

}  // namespace mirval::platform::gtk
