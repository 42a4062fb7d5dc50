#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "remote/approval_slot.h"

namespace mirval {
class App;
}

namespace mirval::remote {

inline constexpr int MAX_TASK_STEPS = 40;
inline constexpr std::size_t MAX_HISTORY_SENT = 40;
inline constexpr std::string_view FILES_STEP_PATH = "/assistant/files-step";
inline constexpr std::string_view TASK_STEP_PATH = "/assistant/remote-task-step";

// The planner's answer to one files-step request, with its defaults applied.
struct StepReply {
  std::string action = "done";
  json args = json::object();
  std::string say;
  bool needs_approval = false;
};

// What the steps of a task call outward; tests replace them.
struct TaskSteps {
  // Runs one file step: task id, action, args; the step's result object or the error text.
  std::function<Result<json>(App&, std::string_view, std::string_view, const json&)> run_file;
  // Puts a changing step to the owner: task id, action, args, say, language.
  std::function<ApprovalOutcome(App&, std::string_view, std::string_view, const json&,
                                std::string_view, std::string_view)>
      ask_owner;
};

// The executor of the files module and request_step_approval.
TaskSteps default_task_steps();

// Runs one remote task the service handed out in a poll reply: the planner decides one step at
// a time from the goal, the last observation and the history; edits, moves and deletes wait for
// the owner unless the service says the task is approved for all. Ends with "done" or "ask",
// with a files-step request that gets no reply, or after 40 steps. A task without a usable id
// sends nothing. The device loop calls it and waits, so at most one task runs at a time.
// Blocks; run on the pool.
void run_remote_task(App& app, json task);
void run_remote_task_using(App& app, const json& task, const TaskSteps& steps);

// The pieces of one step, for the runner and its tests.

// The files-step body: goal, history (its last 40 entries), lang, observation, root, task_id.
json step_request_body(std::string_view task_id, std::string_view goal, std::string_view lang,
                       const json& observation, const std::vector<json>& history,
                       const std::vector<std::string>& roots);
// Reads the planner's reply; anything that is not an object gives the defaults.
StepReply read_step_reply(const json& reply);
// Whether the step needs the owner's leave: an edit, move or delete (exact names), and a create
// or mkdir under a hidden name or in the desktop's own folders, since a shell or a desktop runs
// what lies there by itself (a start file, an autostart entry) and that is a change the owner
// must see coming.
bool needs_leave(App& app, const StepReply& step);
// The closing text of "done" (the args' "summary") or "ask" (its "question"): that member of the
// args when it is a string, else the say.
std::string closing_text(const StepReply& step, std::string_view member);
// What the planner sees of a step: the executor's result with "action" and "ok" true set, or
// {action, error, ok false}.
json step_observation(std::string_view action, const Result<json>& result);
json refusal_observation(std::string_view action, ApprovalOutcome outcome);
// The history entry: action, args without "content", ok (the observation's boolean "ok"),
// summary (the say).
json history_entry(const StepReply& step, const json& observation);

}  // namespace mirval::remote
