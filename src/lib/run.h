#pragma once

#include <string>
#include <vector>

namespace mirval {

class App;
namespace platform {
struct Platform;
}

// The program: single instance, services, compiled-in configuration, setup and the event loop.
// Returns the exit code when the event loop ends; fatal start-up failures end the process.
int run(platform::Platform& platform, const std::vector<std::string>& args,
        const std::string& cwd);

// Adds the shell's services in order and registers the program's handlers. False when another
// instance runs: the arguments were handed to it and this process must end with exit code 0.
bool start_services(App& app, const std::string& cwd);

// True when an argument, the program path included, is exactly "--minimized".
bool has_minimized_flag(const std::vector<std::string>& args);

// Ends the program with `code` through the shell's exit: the window state is saved first.
// Any thread.
void exit_app(App& app, int code);

}  // namespace mirval
