#pragma once

#include <string>

#include "common/json.h"
#include "core/command_reply.h"

namespace mirval {

class App;

// One page call as the page bridge hands it over.
struct CommandCall {
  std::string command;       // compared byte for byte
  json arguments;            // normally an object of named members; others are ignored
  std::string window_label;  // the window whose page made the call
  // The bridge received a raw byte body instead of JSON: no argument can be read from it.
  bool bytes_payload = false;
};

// UI thread. Routes one call that passed the grant check. Returns true when the name is one of
// the table's commands: the call is then answered exactly once, by the router itself for a
// synchronous command or an argument error, or by the task it spawns on the runtime for an
// asynchronous one. For any other name it rejects with "Command <name> not found" and returns
// false.
bool dispatch_command(App& app, CommandCall call, CommandReply reply);

}  // namespace mirval
