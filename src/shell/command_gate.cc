#include "shell/command_gate.h"

#include <utility>

#include "common/json.h"

namespace mirval {

namespace {

void route(App& app, config::GrantCache* grants, const config::AccessRules& rules,
           const CallSource& source, CommandCall call, CommandReply reply) {
  auto access =
      grants ? grants->check(rules, call.command, call.window_label, source.page_url, source.frame)
             : config::check_command_access(rules, call.command, call.window_label, source.page_url,
                                            source.frame);
  if (!access) {
    reply.send(std::move(access).error());
    return;
  }
  dispatch_command(app, std::move(call), std::move(reply));
}

void route_bridge_call(App& app, config::GrantCache* grants, const config::AccessRules& rules,
                       const platform::BridgeCall& call, platform::BridgeReply reply) {
  CommandCall routed{call.command, json(nullptr), call.window_label, false};
  if (!call.arguments_json.empty()) {
    auto parsed = parse_json(call.arguments_json);
    if (parsed)
      routed.arguments = parsed.release_value();
    else
      routed.bytes_payload = true;
  }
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
  CallSource source{call.page_url, call.top_frame ? config::Frame::Top : config::Frame::Sub};
  route(app, grants, rules, source, std::move(routed), std::move(answer));
}

}  // namespace

void handle_command_call(App& app, const config::AccessRules& rules, const CallSource& source,
                         CommandCall call, CommandReply reply) {
  route(app, nullptr, rules, source, std::move(call), std::move(reply));
}

void handle_bridge_call(App& app, const config::AccessRules& rules,
                        const platform::BridgeCall& call, platform::BridgeReply reply) {
  route_bridge_call(app, nullptr, rules, call, std::move(reply));
}

void handle_bridge_call(App& app, const config::AccessRules& rules, config::GrantCache& grants,
                        const platform::BridgeCall& call, platform::BridgeReply reply) {
  route_bridge_call(app, &grants, rules, call, std::move(reply));
}

}  // namespace mirval
