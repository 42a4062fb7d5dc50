#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/page_bridge.h"

namespace mirval::platform::headless {

// A test plays the page: call() delivers a command call and returns its settled reply once the
// program answered (the UI queue may need pumping first).
class HeadlessPageBridge final : public PageBridge {
 public:
  struct Settled {
    bool resolved = false;
    std::string json_text;
  };
  void on_call(std::function<void(const BridgeCall& call, BridgeReply reply)> handler) override;
  // The reply slot fills when the program answers.
  std::shared_ptr<std::optional<Settled>> call(BridgeCall call);

 private:
  std::mutex m_mutex;
  std::function<void(const BridgeCall&, BridgeReply)> m_handler;
};

}  // namespace mirval::platform::headless
