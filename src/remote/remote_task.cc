/*
 * Runs a remote task as a loop of planner requests. Each pass posts the goal, the language, the
 * last observation and the trimmed history to the files-step path, then reads the reply into a
 * StepReply. A "done" or "ask" closes the task; any other step runs, after the owner's approval
 * when it changes something and the service's record does not spare the question. The executor's
 * result or the refusal becomes the next observation, and the step is reported and added to the
 * history. The small builders stand alone so tests can check each body, and TaskSteps lets tests
 * replace the executor and the approval call.
 */
#include "remote/remote_task.h"

#include <utility>

#include "core/app.h"
#include "files/files_state.h"
#include "files/remote_files.h"
#include "remote/api_client.h"
#include "remote/step_approval.h"
#include "remote/task_id.h"

namespace mirval::remote {
namespace {

// Gives null for a non-object value or a missing name, so lookups on replies can be chained
// without checking types first.
const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

// The fallback is taken by value and moved out, so a missing or non-string member costs no second
// copy.
std::string string_or(const json* value, std::string fallback) {
  return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

// The task's language: its payload's "lang" when that is a string, even an empty one.
std::string task_language(const json& task) {
  const json* payload = member(task, "payload");
  // A missing or non-object payload, a missing "lang" or a non-string "lang" all give "en";
  // {"lang": ""} gives "".
  return string_or(payload ? member(*payload, "lang") : nullptr, "en");
}

// The service remembers "approved for the task"; its record says so with "approve_all": true.
bool approved_for_all(App& app, std::string_view task_id) {
  auto record = api_get_json(app, task_record_path(task_id));
  // A failed request counts as not approved, so the owner is asked.
  if (!record) return false;
  const json* all = member(*record, "approve_all");
  // Only the JSON boolean true counts; the string "true" or the number 1 does not.
  return all && all->is_boolean() && all->get<bool>();
}

json closing_report(std::string_view task_id, std::string_view text) {
  json body = json::object();
  body["done"] = true;
  body["result"] = text;
  body["task_id"] = task_id;
  return body;
}

json step_report(std::string_view task_id, const StepReply& step) {
  json body = json::object();
  body["say"] = step.say;
  body["step"] = step.action;
  body["task_id"] = task_id;
  return body;
}

}  // namespace

TaskSteps default_task_steps() { return {files::run_file_action, request_step_approval}; }

json step_request_body(std::string_view task_id, std::string_view goal, std::string_view lang,
                       const json& observation, const std::vector<json>& history,
                       const std::vector<std::string>& roots) {
  // With 55 entries, first is 15 and entries 15 to 54 are sent; with 40 or fewer, first is 0 and
  // all are sent.
  const std::size_t first =
      history.size() > MAX_HISTORY_SENT ? history.size() - MAX_HISTORY_SENT : 0;
  json body = json::object();
  body["goal"] = goal;
  json sent = json::array();
  for (std::size_t i = first; i < history.size(); ++i) sent.push_back(history[i]);
  body["history"] = std::move(sent);
  body["lang"] = lang;
  body["observation"] = observation;
  body["root"] = files::roots_to_json(roots);
  body["task_id"] = task_id;
  return body;
}

StepReply read_step_reply(const json& reply) {
  StepReply step;
  // A reply without a string "action", or one that is not an object, falls back to "done", so the
  // task closes rather than running an unknown step.
  step.action = string_or(member(reply, "action"), "done");
  if (const json* args = member(reply, "args")) step.args = *args;
  step.say = string_or(member(reply, "say"), "");
  const json* needs = member(reply, "needs_approval");
  step.needs_approval = needs && needs->is_boolean() && needs->get<bool>();
  return step;
}

bool needs_leave(App& app, const StepReply& step) {
  if (step.action == "edit" || step.action == "move" || step.action == "delete") return true;
  if (step.action != "create" && step.action != "mkdir") return false;
  // A create or mkdir without a string "path" is checked with "", and the files module decides.
  return files::create_step_needs_owner(app, string_or(member(step.args, "path"), ""));
}

std::string closing_text(const StepReply& step, std::string_view name) {
  return string_or(member(step.args, name), step.say);
}

json step_observation(std::string_view action, const Result<json>& result) {
  json observation = json::object();
  if (result) {
    // A result that is not an object is dropped, leaving only action and ok; an object's own
    // "action" or "ok" keys are overwritten.
    if (result->is_object()) observation = *result;
    observation["action"] = action;
    observation["ok"] = true;
    return observation;
  }
  observation["action"] = action;
  observation["error"] = result.error().message;
  observation["ok"] = false;
  return observation;
}

json refusal_observation(std::string_view action, ApprovalOutcome outcome) {
  json observation = json::object();
  observation["action"] = action;
  // Only Refused and NoAnswer reach this, so any outcome other than NoAnswer reads as a refusal.
  observation["error"] = outcome == ApprovalOutcome::NoAnswer ? "no_answer" : "refused_by_owner";
  observation["ok"] = false;
  return observation;
}

json history_entry(const StepReply& step, const json& observation) {
  // Copied, since step is const and only the history copy loses "content".
  json args = step.args;
  // File contents never travel back to the planner in the history.
  if (args.is_object()) args.erase("content");
  const json* ok = member(observation, "ok");
  json entry = json::object();
  entry["action"] = step.action;
  entry["args"] = std::move(args);
  entry["ok"] = ok && ok->is_boolean() && ok->get<bool>();
  entry["summary"] = step.say;
  return entry;
}

void run_remote_task(App& app, json task) {
  run_remote_task_using(app, task, default_task_steps());
}

void run_remote_task_using(App& app, const json& task, const TaskSteps& steps) {
  const std::string task_id = usable_task_id(task);
  // Without an id, nothing is sent to the service at all.
  if (task_id.empty()) return;
  const std::string goal = string_or(member(task, "goal"), "");
  const std::string lang = task_language(task);

  json observation = json::object();
  std::vector<json> history;
  // After MAX_TASK_STEPS passes without "done" or "ask", the loop stops with no closing report.
  for (int step_number = 0; step_number < MAX_TASK_STEPS; ++step_number) {
    auto reply = api_post_json(
        app, FILES_STEP_PATH,
        step_request_body(task_id, goal, lang, observation, history, files::authorized_roots(app)));
    // A failed files-step request ends the task silently.
    if (!reply) return;
    const StepReply step = read_step_reply(*reply);

    if (step.action == "done" || step.action == "ask") {
      const std::string text = closing_text(step, step.action == "done" ? "summary" : "question");
      (void)api_post_json(app, TASK_STEP_PATH, closing_report(task_id, text));
      return;
    }

    // Starts as ApprovedOnce so a step that needs no leave runs at once.
    ApprovalOutcome allowed = ApprovalOutcome::ApprovedOnce;
    if (needs_leave(app, step)) {
      // A step that asks for approval is put to the owner even when the task is approved for
      // all; otherwise the service's record may spare the owner the question.
      if (step.needs_approval || !approved_for_all(app, task_id))
        allowed = steps.ask_owner(app, task_id, step.action, step.args, step.say, lang);
    }
    // A refused or unanswered step never reaches the executor; the planner sees it as a failed
    // observation instead.
    if (allowed == ApprovalOutcome::Refused || allowed == ApprovalOutcome::NoAnswer) {
      observation = refusal_observation(step.action, allowed);
    } else {
      observation =
          step_observation(step.action, steps.run_file(app, task_id, step.action, step.args));
    }

    (void)api_post_json(app, TASK_STEP_PATH, step_report(task_id, step));
    history.push_back(history_entry(step, observation));
  }
}

}  // namespace mirval::remote
