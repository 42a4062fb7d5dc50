#include "shell/command_line.h"

#include <string_view>

namespace mirval {

CommandLine read_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      // The first of the two asks wins, as with GLib's option parser.
      if (line.action == CommandLineAction::Run) line.action = CommandLineAction::PrintHelp;
    } else if (arg == "-v" || arg == "--version") {
      if (line.action == CommandLineAction::Run) line.action = CommandLineAction::PrintVersion;
    } else if (arg == "--goto") {
      // Its value is never read as an option, even when it starts with a dash.
      ++i;
    } else if (arg == "--minimized" || arg.size() < 2 || arg[0] != '-') {
      // Links and other words are the running instance's to read.
    } else {
      line.unknown.emplace_back(arg);
    }
  }
  return line;
}

std::string version_text(const config::AppIdentity& identity) {
  return identity.product_name + " " + identity.version + "\n";
}

std::string help_text(const config::AppIdentity& identity) {
  return "Usage: mirval [OPTION…] [mirval://LINK]\n"
         "\n" +
         identity.description +
         ".\n"
         "\n"
         "Options:\n"
         "  --minimized     Start with the main window hidden, as at login\n"
         "  --goto URL      Open URL, an address of the web app, in the main window\n"
         "  -h, --help      Show this help and exit\n"
         "  -v, --version   Show the version and exit\n"
         "\n"
         "A mirval:// link opens its page of the web app in the main window. When " +
         identity.product_name +
         " already runs,\n"
         "a new start hands its options and link to it and ends.\n";
}

}  // namespace mirval
