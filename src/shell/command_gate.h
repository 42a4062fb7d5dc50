#pragma once

#include "config/permissions.h"
#include "platform/page_bridge.h"

namespace mirval {

class App;

// UI thread. The page bridge's one entry: the grant check answered from `grants`, which keeps
// each window's grant set until its committed URL changes, then the router. The argument text is
// parsed as JSON (text that is not JSON is a byte body, from which no argument can be read).
// Every call is answered exactly once: a refusal with "Command <name> not allowed by ACL" (a
// name outside the command table too, since no grant names it), otherwise by the router, whose
// value resolves with its JSON text and whose error rejects with its message as a JSON string.
void handle_bridge_call(App& app, const config::AccessRules& rules, config::GrantCache& grants,
                        const platform::BridgeCall& call, platform::BridgeReply reply);

}  // namespace mirval
