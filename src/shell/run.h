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

enum class StartOutcome {
  // This process is the running instance and goes on to setup.
  Primary,
  // Another instance runs and took the arguments: this process ends with exit code 0.
  HandedOver,
  // Another instance may run but the hand-over failed, or the instance folder is unusable: this
  // process ends with a message and a non-zero status, never as a second running instance.
  Refused,
};

// Adds the shell's services in order and registers the program's handlers, once this process
// is the running instance. A refusal's reason goes to standard error.
StartOutcome start_services(App& app, const std::string& cwd);

// Replaces this process with the program's binary, as installed now, run with `args`; returns
// only when that fails (the reason goes to standard error).
void restart_program(const std::vector<std::string>& args);

// True when an argument, the program path included, is exactly "--minimized".
bool has_minimized_flag(const std::vector<std::string>& args);

}  // namespace mirval
