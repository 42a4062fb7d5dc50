#pragma once

#include <functional>
#include <map>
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
//
// A user's entry hides a system entry of the same id from every launcher, so a program installed
// from its package leaves the package's entry in charge: it writes no entry, no handler and no
// default of its own, which would outlive the package once it is removed.
class GtkProgramEntry {
 public:
  // `packaged` tells whether the program runs from its installed package (none: it does not).
  explicit GtkProgramEntry(GtkIdentity& identity, std::function<bool()> packaged = {})
      : m_identity(identity), m_packaged(std::move(packaged)) {}

  // Adds an x-scheme-handler type and writes the entry; returns the path of the entry to make
  // the user's default for the scheme, or none when the package's entry handles it. Installed
  // from the package, a scheme that entry does not list is refused.
  Result<std::optional<std::string>> add_scheme(std::string_view scheme);
  // Replaces the actions ("Desktop Action" groups) and writes the entry. The old entry stays
  // when the file cannot be written. Installed from the package, the package's actions stay.
  Result<void> set_actions(const std::vector<JumpTask>& actions);

  std::string dir() const;
  std::string file_name() const;

 private:
  Result<void> write_locked(const std::set<std::string>& schemes,
                            const std::vector<JumpTask>& actions);
  bool packaged() const { return m_packaged && m_packaged(); }

  GtkIdentity& m_identity;
  std::function<bool()> m_packaged;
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

// What the installed entry says beyond the per-user one.
struct InstalledEntry {
  std::string comment;
  std::vector<std::string> categories;
  // Words a launcher's search finds the program by, besides its name.
  std::vector<std::string> keywords;
  // The actions' titles in other languages, by locale ("pt", "es"), in the order of the actions.
  std::map<std::string, std::vector<std::string>> localized_titles;
};

// The entry the package installs: the per-user entry's content, shown in launchers, the icon
// named after the desktop id, with a comment, categories and the actions' titles in each
// language the program has.
Result<std::string> installed_entry_text(std::string_view exe, std::string_view product_name,
                                         std::string_view desktop_id,
                                         const std::set<std::string>& schemes,
                                         const std::vector<JumpTask>& actions,
                                         const InstalledEntry& extra);

// The system-wide entry of `file_name` (the first in $XDG_DATA_DIRS), if there is one.
std::optional<std::string> system_entry_path(const std::string& file_name);

}  // namespace mirval::platform::gtk
