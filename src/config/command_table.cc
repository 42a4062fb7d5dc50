/*
 * Finds a command row by bisecting the name-sorted table.
 */
#include "config/command_table.h"

#include <algorithm>

namespace mirval::config {

const CommandSpec* find_command(std::string_view name) {
  auto it =
      std::lower_bound(COMMANDS.begin(), COMMANDS.end(), name,
                       [](const CommandSpec& spec, std::string_view n) { return spec.name < n; });
  // lower_bound gives the first row not below the name, so a different name there means absent.
  if (it == COMMANDS.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace mirval::config
