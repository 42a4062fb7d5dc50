#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/jump_list.h"

namespace mirval::platform::gtk {

struct GtkIdentity;

// The program's own desktop entry in the user's applications folder
// (https://specifications.freedesktop.org/desktop-entry-spec/latest/): the link schemes it
// handles and the actions the launcher offers for it. Every change writes the whole file again,
// so the services that own a part of it never drop each other's part. Any thread.
class GtkProgramEntry {
 public:
  explicit GtkProgramEntry(GtkIdentity& identity) : m_identity(identity) {}

  // Adds an x-scheme-handler type and writes the entry.
  Result<void> add_scheme(std::string_view scheme);
  // Replaces the actions ("Desktop Action" groups) and writes the entry. The old entry stays
  // when the file cannot be written.
  Result<void> set_actions(const std::vector<JumpTask>& actions);

  std::string dir() const;
  std::string file_name() const;

 private:
  Result<void> write_locked(const std::set<std::string>& schemes,
                            const std::vector<JumpTask>& actions);

  GtkIdentity& m_identity;
  std::mutex m_mutex;
  std::set<std::string> m_schemes;
  std::vector<JumpTask> m_actions;
};

// The entry's text: the main group, then one group per action, each running the executable
// with the action's arguments. Fails for an action id the desktop-entry rules do not allow.
Result<std::string> program_entry_text(std::string_view exe, std::string_view product_name,
                                       std::string_view desktop_id,
                                       const std::optional<std::string>& icon,
                                       const std::set<std::string>& schemes,
                                       const std::vector<JumpTask>& actions);

}  // namespace mirval::platform::gtk
