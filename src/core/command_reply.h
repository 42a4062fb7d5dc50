#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace mirval {

// The one-shot answer to a page's command call: a value resolves the page's promise, an error
// rejects it with the error's text. Values are ordered JSON so that fixed records reach the page
// in their declared member order; plain `json` converts, keeping its sorted keys. Copies share one
// slot, so the answer is given once whichever copy gives it; a later answer is dropped.
class CommandReply {
 public:
  using Handler = std::function<void(Result<ordered_json>)>;

  CommandReply() = default;
  explicit CommandReply(Handler handler) : m_state(std::make_shared<State>(std::move(handler))) {}

  // Any thread. True when this was the answer; false when one had been given already.
  bool send(Result<ordered_json> outcome) const {
    if (!m_state || m_state->sent.exchange(true)) return false;
    if (m_state->handler) m_state->handler(std::move(outcome));
    return true;
  }
  bool resolve(ordered_json value) const { return send(std::move(value)); }
  bool reject(std::string text) const { return send(Error(std::move(text))); }

  bool sent() const { return m_state && m_state->sent.load(); }

 private:
  struct State {
    explicit State(Handler h) : handler(std::move(h)) {}
    Handler handler;
    std::atomic<bool> sent{false};
  };
  std::shared_ptr<State> m_state;
};

}  // namespace mirval
