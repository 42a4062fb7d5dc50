/*
 * Gates each page command call: the access rules are checked against the command, window label,
 * page URL and frame, and a refusal is sent back as the reply's error; otherwise the call goes to
 * the router.
 */
#include "lib/command_gate.h"

#include <utility>

namespace mirval {

void handle_command_call(App& app, const config::AccessRules& rules, const CallSource& source,
                         CommandCall call, CommandReply reply) {
  auto access = config::check_command_access(rules, call.command, call.window_label,
                                             source.page_url, source.frame);
  if (!access) {
    reply.send(std::move(access).error());
    return;
  }
  dispatch_command(app, std::move(call), std::move(reply));
}

}  // namespace mirval
