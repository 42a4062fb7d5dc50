#pragma once

#include <string>
#include <vector>

#include "common/locked.h"

namespace mirval::platform::gtk {

// Who the program is to the desktop, shared by the services that write its XDG files.
struct GtkIdentity {
  // The program's identifier: its folders, its instance socket, its files of the backend.
  std::string app_id;
  std::string product_name;
  // The name of the system package that installs the program; empty for none.
  std::string package_name;
  // The desktop-file id (without ".desktop") and window class; the application identity once
  // the program sets it, the identifier until then.
  Locked<std::string> desktop_id;
  // The program's icon set: square PNG pictures, one per size. Set before the services start.
  std::vector<std::string> icons;
};

}  // namespace mirval::platform::gtk
