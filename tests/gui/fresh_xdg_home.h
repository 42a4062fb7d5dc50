#pragma once

// A fresh home for one test process. GLib reads the XDG variables once per process, and each
// case runs in a process of its own, so a fixture calls this once in its SetUp.

#include <stdlib.h>

#include <string>

#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {

// Makes a folder from `pattern` (ending in "XXXXXX") and points HOME, XDG_CONFIG_HOME
// ("<home>/config") and XDG_DATA_HOME ("<home>/data") into it; returns the folder.
inline std::string fresh_xdg_home(std::string pattern) {
  std::string home = ::mkdtemp(pattern.data());
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  return home;
}

// Gives `identity` the program's own names, as the backend gets them at start.
inline void set_program_identity(GtkIdentity& identity) {
  identity.app_id = "com.mirval.desktop";
  identity.product_name = "MIRVAL";
  identity.desktop_id.set("com.mirval.app");
}

}  // namespace mirval::platform::gtk
