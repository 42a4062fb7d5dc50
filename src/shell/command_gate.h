#pragma once

#include <string>

#include "config/permissions.h"
#include "platform/page_bridge.h"
#include "shell/command_router.h"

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

// UI thread. The same for a call as the platform's page bridge delivers it: the argument text is
// parsed as JSON (text that is not JSON is a byte body, from which no argument can be read), a
// value resolves with its JSON text and an error rejects with its message as a JSON string.
void handle_bridge_call(App& app, const config::AccessRules& rules,
                        const platform::BridgeCall& call, platform::BridgeReply reply);
// The same with the grant check answered from `grants`, which keeps each window's grant set
// until its committed URL changes.
void handle_bridge_call(App& app, const config::AccessRules& rules, config::GrantCache& grants,
                        const platform::BridgeCall& call, platform::BridgeReply reply);

}  // namespace mirval
