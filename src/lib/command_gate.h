#pragma once

#include <string>

#include "config/permissions.h"
#include "lib/command_router.h"

namespace mirval {

class App;

// Where a page call came from, as the page bridge saw it.
struct CallSource {
  // The URL of the document committed in the calling web view (not one whose load has only
  // started).
  std::string page_url;
  config::Frame frame = config::Frame::Top;
};

// UI thread. The page bridge's one entry: the grant check, then the router. Every call is
// answered exactly once: a refusal with "Command <name> not allowed by ACL", an unknown name
// with "Command <name> not found", otherwise by the router.
void handle_command_call(App& app, const config::AccessRules& rules, const CallSource& source,
                         CommandCall call, CommandReply reply);

}  // namespace mirval
