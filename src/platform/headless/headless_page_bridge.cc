/*
 * Passes each command call to the single registered handler and returns a shared slot that the
 * reply callback fills. Only the first reply is kept. With no handler, the slot is already settled
 * as rejected.
 */
#include "platform/headless/headless_page_bridge.h"

namespace mirval::platform::headless {

void HeadlessPageBridge::on_call(std::function<void(const BridgeCall&, BridgeReply)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

std::shared_ptr<std::optional<HeadlessPageBridge::Settled>> HeadlessPageBridge::call(
    BridgeCall call) {
  auto slot = std::make_shared<std::optional<Settled>>();
  auto slot_mutex = std::make_shared<std::mutex>();
  std::function<void(const BridgeCall&, BridgeReply)> handler;
  {
    std::lock_guard lock(m_mutex);
    // The handler is copied under the lock and called after it is released, so a handler may call
    // on_call itself without deadlocking.
    handler = m_handler;
  }
  if (!handler) {
    *slot = Settled{false, "\"no command handler\""};
    return slot;
  }
  // The callback captures the slot and its own mutex by shared pointer, so it can still answer
  // after call() has returned.
  handler(call, [slot, slot_mutex](bool resolved, std::string json_text) {
    std::lock_guard lock(*slot_mutex);
    if (!slot->has_value()) *slot = Settled{resolved, std::move(json_text)};
  });
  return slot;
}

}  // namespace mirval::platform::headless
