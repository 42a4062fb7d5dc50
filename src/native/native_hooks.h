#pragma once

#include <functional>
#include <string>
#include <vector>

#include "native/service_files.h"

namespace mirval {
class App;
}

namespace mirval::native {

// Steps that the app actions and the conversation menu start but other parts of the program
// carry out. Each part installs its step once at start-up, before the first menu or action;
// a step not installed does nothing.
struct NativeHooks {
  // Reads the picked files and hands them to the page of the window `label`.
  std::function<void(App& app, const std::string& label, std::vector<std::string> paths)>
      attach_picked_files;
  // Downloads a file of a conversation and opens it. Runs on the pool.
  std::function<void(App& app, FileLink link)> open_file_link;
  // The update check that the person asked for, reporting to the window `label`. Runs on the
  // pool.
  std::function<void(App& app, const std::string& label)> manual_update_check;
};

// Any thread.
void attach_picked_files(App& app, const std::string& label, std::vector<std::string> paths);
void open_file_link(App& app, FileLink link);
void run_manual_update_check(App& app, const std::string& label);

}  // namespace mirval::native
