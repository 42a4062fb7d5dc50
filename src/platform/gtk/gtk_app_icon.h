#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform::gtk {

struct GtkIdentity;

// The program's icon as a themed icon of the user's hicolor theme
// (https://specifications.freedesktop.org/icon-theme-spec/latest/): the name a desktop entry's
// Icon key gives, by which docks, window switchers and overviews show the program's windows.

// "$XDG_DATA_HOME/icons", the user's own base folder of icon themes.
std::string user_icons_dir();

// Writes each picture of `pngs` as "hicolor/<n>x<n>/apps/<name>.png" under `user_icons_dir`,
// n being its width, where that file is missing; a picture that does not decode or is not square
// is skipped. The first failure is returned after the other pictures were tried. Any thread.
Result<void> install_app_icon(const std::vector<std::string>& pngs, const std::string& name);

// The Icon value of the program's desktop entries, the desktop id, with the icon set installed
// where it is missing; none when the program has no icon set. A failed install leaves the
// desktop's generic icon, which is no reason to withhold the entry. A program run from its
// package (`packaged`) installs nothing: the package's icons have that name, and icons of the
// user's would shadow them for good. Any thread.
std::optional<std::string> entry_icon(const GtkIdentity& identity, bool packaged);

}  // namespace mirval::platform::gtk
