#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "remote/approval_slot.h"

namespace mirval {
class App;
}

namespace mirval::remote {

inline constexpr std::string_view ANNOUNCE_PATH = "/assistant/remote-task-approval";
inline constexpr std::chrono::seconds APPROVAL_POLL_EVERY{3};
inline constexpr std::chrono::seconds APPROVAL_WAIT{900};

// Puts a changing step of a remote task to the owner: announces it to the service, which may
// answer with the owner's decision at once; otherwise opens the approval window and waits for
// the first of the owner's click, the service's decision (asked every 3 s) and the end of 900 s.
// Blocks; run on the pool (the device loop's task).
ApprovalOutcome request_step_approval(App& app, std::string_view task_id, std::string_view action,
                                      const json& args, std::string_view say,
                                      std::string_view lang);

// The service's decision: refused unless "ok" is true; approved for the task when "all" is true
// too, else approved once. Any value that is not an object is refused.
ApprovalOutcome decision_outcome(const json& decision);

// The approval's number from the announcement's reply: its "n" as a signed 64-bit integer; 0
// without a reply, without "n", or when "n" is not an integer or does not fit.
std::int64_t approval_number(const std::optional<json>& reply);

// A decision's "n" as a signed 64-bit integer; -1 when missing, not an integer or too large.
std::int64_t decision_number(const json& decision);

// The request bodies, keys in ascending byte order.
json announcement_body(std::string_view task_id, std::string_view action, const json& args,
                       std::string_view say);
json click_body(ApprovalOutcome outcome, std::int64_t n);
json timeout_body(std::int64_t n);
// What the page shows: {action, dst, lang, path, say}. "path" and "dst" are where the step acts:
// the args' strings resolved as the executor resolves them for `action` and made visible
// (files::shown_path); "" when the member is missing or not a string.
json approval_request_record(App& app, std::string_view action, const json& args,
                             std::string_view say, std::string_view lang);

// "/api/remote-tasks/<id>/approval" and "/assistant/remote-task/<id>", the id as one segment.
std::string approval_answer_path(std::string_view task_id);
std::string task_record_path(std::string_view task_id);

// Builds the "approval" window on "approval.html" unless it exists (an open one is neither
// focused nor reloaded); a failed build is ignored. UI thread.
void open_approval_window(App& app);
// Closes the window "approval" when it exists; a failure is ignored. UI thread.
void close_approval_window(App& app);

// The decision text of the page's click: "approve" approved once, "approve_all" approved for the
// task, anything else refused.
ApprovalOutcome click_outcome(std::string_view decision);

}  // namespace mirval::remote
