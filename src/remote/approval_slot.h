#pragma once

#include <memory>
#include <utility>

#include "common/clock.h"

namespace mirval::remote {

// How the owner answered a step that needs leave.
enum class ApprovalOutcome { ApprovedOnce, ApprovedForTask, Refused, NoAnswer };

struct ApprovalChannel;

// The sending end of a one-shot slot that carries one outcome from the owner's click to the
// waiting step. Dropped without sending, it closes the slot, which the waiter sees. Any thread.
class ApprovalSender {
 public:
  explicit ApprovalSender(std::shared_ptr<ApprovalChannel> channel);
  ApprovalSender(ApprovalSender&& other) noexcept = default;
  ApprovalSender& operator=(ApprovalSender&& other) noexcept;
  ~ApprovalSender();

  // Hands `outcome` over; false when the waiter is gone. The sender is spent afterwards.
  bool send(ApprovalOutcome outcome);

 private:
  void close();
  std::shared_ptr<ApprovalChannel> m_channel;
};

// The waiting end. One thread waits on it.
class ApprovalReceiver {
 public:
  enum class Status { Sent, Closed, TimedOut, ShutDown };
  struct Received {
    Status status;
    ApprovalOutcome outcome = ApprovalOutcome::Refused;  // only with Sent
  };

  explicit ApprovalReceiver(std::shared_ptr<ApprovalChannel> channel);
  ApprovalReceiver(ApprovalReceiver&&) noexcept = default;
  ApprovalReceiver& operator=(ApprovalReceiver&&) noexcept = delete;
  ~ApprovalReceiver();

  // Waits up to `timeout` of the clock's time for the outcome or the slot's closing. Blocks.
  Received wait(Clock& clock, Clock::Duration timeout);

 private:
  std::shared_ptr<ApprovalChannel> m_channel;
};

std::pair<ApprovalSender, ApprovalReceiver> make_approval_slot();

}  // namespace mirval::remote
