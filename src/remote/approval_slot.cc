/*
 * Carries one approval outcome between two threads through an ApprovalChannel that both ends own
 * by shared_ptr, so it outlives whichever end goes first. The sender stores the outcome or just
 * marks the channel closed under its mutex, then signals the wake. The receiver checks those
 * fields under the mutex and sleeps on the wake between checks.
 */
#include "remote/approval_slot.h"

#include <mutex>
#include <optional>

namespace mirval::remote {

struct ApprovalChannel {
  std::mutex mutex;
  std::optional<ApprovalOutcome> outcome;
  bool closed = false;  // sent or dropped
  bool receiver_gone = false;
  Wake wake;
};

ApprovalSender::ApprovalSender(std::shared_ptr<ApprovalChannel> channel)
    : m_channel(std::move(channel)) {}

// Closes the channel held so far first, so its waiter sees Closed at once instead of waiting out
// its deadline.
ApprovalSender& ApprovalSender::operator=(ApprovalSender&& other) noexcept {
  if (this != &other) {
    close();
    m_channel = std::move(other.m_channel);
  }
  return *this;
}

ApprovalSender::~ApprovalSender() { close(); }

bool ApprovalSender::send(ApprovalOutcome outcome) {
  // Moving the pointer out spends the sender: a second send or the destructor's close finds it
  // null and does nothing.
  auto channel = std::move(m_channel);
  if (!channel) return false;
  {
    std::lock_guard lock(channel->mutex);
    channel->closed = true;
    if (channel->receiver_gone) return false;
    channel->outcome = outcome;
  }
  channel->wake.notify();
  return true;
}

void ApprovalSender::close() {
  auto channel = std::move(m_channel);
  if (!channel) return;
  {
    std::lock_guard lock(channel->mutex);
    channel->closed = true;
  }
  channel->wake.notify();
}

ApprovalReceiver::ApprovalReceiver(std::shared_ptr<ApprovalChannel> channel)
    : m_channel(std::move(channel)) {}

ApprovalReceiver::~ApprovalReceiver() {
  if (!m_channel) return;
  std::lock_guard lock(m_channel->mutex);
  m_channel->receiver_gone = true;
}

ApprovalReceiver::Received ApprovalReceiver::wait(Clock& clock, Clock::Duration timeout) {
  const Clock::Duration deadline = clock.now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(m_channel->mutex);
      // Checked before closed, since send sets both: a delivered outcome reads as Sent.
      if (m_channel->outcome) return {Status::Sent, *m_channel->outcome};
      if (m_channel->closed) return {Status::Closed};
    }
    const Clock::Duration now = clock.now();
    // Example: a 10 s timeout taken at 100 s gives a deadline of 110 s; a wake at 104 s loops
    // back, and the check at 110 s returns TimedOut.
    if (now >= deadline) return {Status::TimedOut};
    // A send between the check above and this wait leaves a pending wake, so it is not missed.
    if (clock.wait_for(m_channel->wake, deadline - now) == WaitResult::ShutDown)
      return {Status::ShutDown};
  }
}

std::pair<ApprovalSender, ApprovalReceiver> make_approval_slot() {
  auto channel = std::make_shared<ApprovalChannel>();
  return {ApprovalSender(channel), ApprovalReceiver(channel)};
}

}  // namespace mirval::remote
