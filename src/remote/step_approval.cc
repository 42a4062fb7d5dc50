#include "remote/step_approval.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/app.h"
#include "files/approvals.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/api_client.h"
#include "remote/remote_state.h"
#include "remote/task_id.h"
#include "webview/app_windows.h"

namespace mirval::remote {
namespace {

using Received = ApprovalReceiver::Received;
using Status = ApprovalReceiver::Status;

const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

bool is_true(const json* value) { return value && value->is_boolean() && value->get<bool>(); }

std::optional<std::int64_t> signed_integer(const json* value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return value->get<std::int64_t>();
}

// The service's decision in its task record, when the record has one.
std::optional<json> recorded_decision(App& app, std::string_view task_id) {
  auto record = api_get_json(app, task_record_path(task_id));
  if (!record) return std::nullopt;
  const json* decision = member(*record, "decision");
  if (!decision) return std::nullopt;
  return *decision;
}

// Tells the service what the owner clicked. A "stale" answer means the service decided this
// approval first, so its recorded decision counts instead. Only a decision carrying this
// approval's number is that decision: an older one may still stand in the record, and when none
// can be read the click was not taken, so the step is not approved.
ApprovalOutcome answer_click(App& app, std::string_view task_id, std::int64_t n,
                             ApprovalOutcome clicked) {
  auto reply = api_post_json(app, approval_answer_path(task_id), click_body(clicked, n));
  if (!reply) return clicked;
  const json* error = member(*reply, "error");
  if (!error || !error->is_string() || error->get<std::string>() != "stale") return clicked;
  if (auto decision = recorded_decision(app, task_id); decision && decision_number(*decision) == n)
    return decision_outcome(*decision);
  return ApprovalOutcome::Refused;
}

ApprovalOutcome wait_for_answer(App& app, std::string_view task_id, std::int64_t n,
                                ApprovalReceiver& receiver) {
  Clock& clock = app.clock();
  const Clock::Duration give_up = clock.now() + APPROVAL_WAIT;
  Clock::Duration next_poll = clock.now() + APPROVAL_POLL_EVERY;
  for (;;) {
    if (clock.now() >= give_up) {
      (void)api_post_json(app, approval_answer_path(task_id), timeout_body(n));
      return ApprovalOutcome::NoAnswer;
    }
    const Received received = receiver.wait(clock, std::min(next_poll, give_up) - clock.now());
    switch (received.status) {
      case Status::Sent:
        return answer_click(app, task_id, n, received.outcome);
      case Status::Closed:
        // The click's sending end was dropped without an answer.
        return answer_click(app, task_id, n, ApprovalOutcome::Refused);
      case Status::ShutDown:
        return ApprovalOutcome::NoAnswer;
      case Status::TimedOut:
        break;
    }
    if (clock.now() >= give_up) continue;
    // Only a decision for this approval counts: an older one may still stand in the record.
    if (auto decision = recorded_decision(app, task_id);
        decision && decision_number(*decision) == n)
      return decision_outcome(*decision);
    next_poll = clock.now() + APPROVAL_POLL_EVERY;
  }
}

}  // namespace

ApprovalOutcome decision_outcome(const json& decision) {
  if (!is_true(member(decision, "ok"))) return ApprovalOutcome::Refused;
  return is_true(member(decision, "all")) ? ApprovalOutcome::ApprovedForTask
                                          : ApprovalOutcome::ApprovedOnce;
}

std::int64_t approval_number(const std::optional<json>& reply) {
  if (!reply) return 0;
  return signed_integer(member(*reply, "n")).value_or(0);
}

std::int64_t decision_number(const json& decision) {
  return signed_integer(member(decision, "n")).value_or(-1);
}

json announcement_body(std::string_view task_id, std::string_view action, const json& args,
                       std::string_view say) {
  json body = json::object();
  body["action"] = action;
  body["args"] = args;
  body["say"] = say;
  body["task_id"] = task_id;
  return body;
}

json click_body(ApprovalOutcome outcome, std::int64_t n) {
  json body = json::object();
  body["all"] = outcome == ApprovalOutcome::ApprovedForTask;
  body["by"] = "device";
  body["n"] = n;
  body["ok"] =
      outcome == ApprovalOutcome::ApprovedOnce || outcome == ApprovalOutcome::ApprovedForTask;
  return body;
}

json timeout_body(std::int64_t n) {
  json body = json::object();
  body["by"] = "timeout";
  body["n"] = n;
  body["ok"] = false;
  return body;
}

json approval_request_record(App& app, std::string_view action, const json& args,
                             std::string_view say, std::string_view lang) {
  // The owner sees where the step really acts, written so that no character can fake a line or
  // reorder the text; the service was told of the step as the planner sent it.
  auto shown = [&](std::string_view name, files::PathMode mode) {
    const json* found = member(args, name);
    if (!found || !found->is_string()) return std::string();
    return files::shown_path(app, found->get<std::string>(), mode);
  };
  const bool makes_new = action == "create" || action == "mkdir";
  json record = json::object();
  record["action"] = action;
  record["dst"] = shown("dst", files::PathMode::MayNotExist);
  record["lang"] = lang;
  record["path"] =
      shown("path", makes_new ? files::PathMode::MayNotExist : files::PathMode::MustExist);
  record["say"] = say;
  return record;
}

std::string approval_answer_path(std::string_view task_id) {
  return "/api/remote-tasks/" + task_path_segment(task_id) + "/approval";
}

std::string task_record_path(std::string_view task_id) {
  return "/assistant/remote-task/" + task_path_segment(task_id);
}

ApprovalOutcome click_outcome(std::string_view decision) {
  if (decision == "approve") return ApprovalOutcome::ApprovedOnce;
  if (decision == "approve_all") return ApprovalOutcome::ApprovedForTask;
  return ApprovalOutcome::Refused;
}

ApprovalOutcome request_step_approval(App& app, std::string_view task_id, std::string_view action,
                                      const json& args, std::string_view say,
                                      std::string_view lang) {
  auto announced = api_post_json(app, ANNOUNCE_PATH, announcement_body(task_id, action, args, say));
  const std::int64_t n = approval_number(announced);
  if (announced) {
    if (const json* decision = member(*announced, "decision")) return decision_outcome(*decision);
  }

  auto state = app.state<RemoteState>();
  auto [sender, receiver] = make_approval_slot();
  // A sending end still there belongs to an earlier wait; replacing it closes that slot, once
  // the lock is let go.
  auto earlier = state->approval_reply.with_lock(
      [&](std::optional<ApprovalSender>& slot) { return std::exchange(slot, std::move(sender)); });
  earlier.reset();
  state->approval_request.set(approval_request_record(app, action, args, say, lang));
  app.platform().event_loop->post([&app] { open_approval_window(app); });

  const ApprovalOutcome outcome = wait_for_answer(app, task_id, n, receiver);

  app.platform().event_loop->post([&app] { close_approval_window(app); });
  // Closed outside the lock: closing wakes the channel's waiter.
  auto left = state->approval_reply.with_lock(
      [](std::optional<ApprovalSender>& slot) { return std::exchange(slot, std::nullopt); });
  left.reset();
  return outcome;
}

namespace {

void build_approval_window(App& app) {
  webview::open_window_once(app, webview::WindowRole::Approval, "approval");
}

}  // namespace

void open_approval_window(App& app) {
  platform::assert_ui_thread();
  if (!files::question_open(app)) return build_approval_window(app);
  // The window, always on top, would cover the question box the owner is reading and take the
  // click meant for it. It opens once the question is answered, if the step still waits.
  files::after_question(app, [&app] {
    const bool waiting = app.state<RemoteState>()->approval_reply.with_lock(
        [](const std::optional<ApprovalSender>& slot) { return slot.has_value(); });
    if (waiting) build_approval_window(app);
  });
}

void close_approval_window(App& app) {
  platform::assert_ui_thread();
  webview::close_window_if_open(app, "approval");
}

}  // namespace mirval::remote
