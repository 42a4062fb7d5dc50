#include "platform/gtk/gtk_program_entry.h"

#include <glib.h>

#include "common/file_io.h"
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
                                       const std::set<std::string>& schemes,
                                       const std::vector<JumpTask>& actions) {
  std::string mime_types;
  for (const auto& s : schemes) mime_types += "x-scheme-handler/" + s + ";";
  std::string action_ids;
  for (const auto& action : actions) {
    if (!is_action_id(action.id)) return Error("invalid desktop action id");
    action_ids += action.id + ";";
  }
  std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_value(product_name) +
                     "\nExec=" + exec_value({std::string(exe)}, "%u") +
                     "\nTerminal=false\nNoDisplay=true\n";
  if (!mime_types.empty()) text += "MimeType=" + mime_types + "\n";
  if (!action_ids.empty()) text += "Actions=" + action_ids + "\n";
  text += "StartupWMClass=" + escape_value(desktop_id) + "\n";
  for (const auto& action : actions) {
    std::vector<std::string> argv{std::string(exe)};
    argv.insert(argv.end(), action.arguments.begin(), action.arguments.end());
    // Each argument is quoted by the Exec rules, so a URL with "?", "&" or "%" stays one
    // argument and no field code can be smuggled in.
    text += "\n[Desktop Action " + action.id + "]\nName=" + escape_value(action.title) +
            "\nExec=" + exec_value(argv) + "\n";
  }
  return text;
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
  const std::string text = TRY(program_entry_text(exe, m_identity.product_name,
                                                  m_identity.desktop_id.get(), schemes, actions));
  return write_desktop_file(dir(), file_name(), text);
}

}  // namespace mirval::platform::gtk
