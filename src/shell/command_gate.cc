#include "shell/command_gate.h"

#include <new>
#include <utility>

#include "common/json.h"
#include "platform/ui_thread.h"
#include "shell/command_router.h"

namespace mirval {

void handle_bridge_call(App& app, const config::AccessRules& rules, config::GrantCache& grants,
                        const platform::BridgeCall& call, platform::BridgeReply reply) {
  platform::assert_ui_thread();
  CommandReply answer([reply = std::move(reply)](Result<ordered_json> outcome) {
    if (outcome) {
      std::string text = dump_json(*outcome);
      // Let go before the text travels on: the value may be the text of a whole activity log.
      *outcome = nullptr;
      reply(true, std::move(text));
    } else {
      reply(false, dump_json(ordered_json(outcome.error().message)));
    }
  });
  // Every backend bounds its messages; this holds the bound for those that deliver a call whole.
  if (call.arguments_json.size() > platform::MAX_BRIDGE_MESSAGE_BYTES) {
    answer.reject("bridge message too large");
    return;
  }
  CommandCall routed{call.command, json(nullptr), call.window_label, false};
  if (!call.arguments_json.empty()) {
    // The parsed value takes several times the text's size; when it does not fit, the call is
    // answered, and the program goes on.
    try {
      auto parsed = parse_json(call.arguments_json);
      if (parsed)
        routed.arguments = parsed.release_value();
      else
        routed.bytes_payload = true;
    } catch (const std::bad_alloc&) {
      answer.reject("out of memory");
      return;
    }
  }
  auto access = grants.check(rules, routed.command, routed.window_label, call.page_url,
                             call.top_frame ? config::Frame::Top : config::Frame::Sub);
  if (!access) {
    answer.send(std::move(access).error());
    return;
  }
  dispatch_command(app, std::move(routed), std::move(answer));
}

}  // namespace mirval
