#pragma once

#include <string>
#include <vector>

#include "config/embedded_config.h"

namespace mirval {

// What a start is asked to do before it looks for a display or a running instance.
enum class CommandLineAction { Run, PrintHelp, PrintVersion };

struct CommandLine {
  CommandLineAction action = CommandLineAction::Run;
  // Options the program does not know, in order. They are named and otherwise ignored: a
  // launcher may add arguments of its own.
  std::vector<std::string> unknown;
};

// `args` holds the program's name first. Performs no input or output.
CommandLine read_command_line(const std::vector<std::string>& args);

std::string version_text(const config::AppIdentity& identity);
std::string help_text(const config::AppIdentity& identity);

}  // namespace mirval
