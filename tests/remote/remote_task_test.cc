/*
 * Runs one remote task against scripted planner replies and checks every request the runner makes.
 * Each step is a POST to /assistant/files-step carrying the goal, language, authorized folders,
 * last observation and history, and the reply's action goes to the file executor, whose answers
 * come from file_answer and are recorded in file_calls. Edits, moves, deletes and hidden creates
 * first need the owner's leave, which is read from the planner's needs_approval, the task record's
 * approve_all, an announcement and the approval window. Each step is reported to
 * /assistant/remote-task-step, and a done or ask reply ends the task with one closing report.
 * Other cases cover failed replies, the step cap, sign-out on 401 and how the task id is put into
 * URLs.
 */
#include "remote/remote_task.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "remote/remote_commands.h"
#include "remote/task_id.h"
#include "task_fixture.h"

namespace mirval::remote {
namespace {

using namespace testing;
using std::chrono::seconds;

// A done reply whose summary becomes the closing result "finished"; it is queued last so each task
// ends.
const json DONE = {{"action", "done"}, {"args", {{"summary", "finished"}}}};
// An announcement reply with an approving decision, so asked steps go ahead without a click.
const json ANNOUNCED_APPROVED = {{"decision", {{"ok", true}}}, {"n", 1}};

class RemoteTaskTest : public TaskTest {};

TEST_F(RemoteTaskTest, TheFirstRequestIsByteExact) {
  planner.queue_step(DONE);
  // The payload's lang "pt" becomes the request's lang.
  run({{"id", "t1"}, {"goal", "Tidy the folder"}, {"payload", {{"lang", "pt"}}}});

  auto sent = service->requests_to("/assistant/files-step");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + TASK_TOKEN);
  // Members come in sorted order. The first request has an empty history and observation, and root
  // lists the authorized folders, here only root; root is passed through dump_json so any
  // character in the temporary path is escaped the same way.
  EXPECT_EQ(sent[0].body, R"({"goal":"Tidy the folder","history":[],"lang":"pt","observation":{},)"
                          R"("root":[)" +
                              dump_json(json(root)) + R"(],"task_id":"t1"})");
  // A done with a summary yields exactly one closing report and no step report, since no file step
  // ran.
  EXPECT_EQ(bodies_to("/assistant/remote-task-step"),
            std::vector<std::string>{R"({"done":true,"result":"finished","task_id":"t1"})"});
}

// A task value as the poll hands it out, whether it is run at all, and the goal and language the
// first request should carry.
struct TaskValueCase {
  const char* name;
  json task;
  bool sends;
  std::string goal;
  std::string lang;
};

class TaskValue : public TaskTest, public ::testing::WithParamInterface<TaskValueCase> {};

TEST_P(TaskValue, ReadsTheIdGoalAndLanguage) {
  const auto& c = GetParam();
  planner.queue_step(DONE);
  run(c.task);
  auto sent = planner.step_requests();
  // A task rejected on its id makes no request of any kind.
  if (!c.sends) {
    EXPECT_TRUE(service->requests().empty());
    return;
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["goal"], c.goal);
  EXPECT_EQ(sent[0]["lang"], c.lang);
  EXPECT_EQ(sent[0]["task_id"], c.task["id"]);
}

// The id must be a string that is not empty, "." or ".."; "..." passes. goal becomes "" unless it
// is a string. lang is payload.lang when that is a string, even an empty one, and "en" otherwise:
// {"lang":3} gives "en", {"lang":""} gives "".
INSTANTIATE_TEST_SUITE_P(
    Tasks, TaskValue,
    ::testing::Values(
        TaskValueCase{"NumberId", {{"id", 7}, {"goal", "g"}}, false, "", ""},
        TaskValueCase{"EmptyId", {{"id", ""}}, false, "", ""},
        TaskValueCase{"NoId", {{"goal", "g"}}, false, "", ""},
        TaskValueCase{"NullId", {{"id", nullptr}}, false, "", ""},
        // A dot segment would send the requests of the task to another endpoint.
        TaskValueCase{"DotId", {{"id", "."}}, false, "", ""},
        TaskValueCase{"DotDotId", {{"id", ".."}}, false, "", ""},
        TaskValueCase{"NotAnObject", json("t1"), false, "", ""},
        TaskValueCase{"ThreeDotsId", {{"id", "..."}}, true, "", "en"},
        TaskValueCase{"NoPayload", {{"id", "t1"}, {"goal", "g"}}, true, "g", "en"},
        TaskValueCase{
            "EmptyLanguageKept", {{"id", "t1"}, {"payload", {{"lang", ""}}}}, true, "", ""},
        TaskValueCase{
            "LanguageNotAString", {{"id", "t1"}, {"payload", {{"lang", 3}}}}, true, "", "en"},
        TaskValueCase{"PayloadNotAnObject", {{"id", "t1"}, {"payload", "es"}}, true, "", "en"},
        TaskValueCase{"GoalNotAString", {{"id", "t1"}, {"goal", 5}}, true, "", "en"},
        TaskValueCase{"Spanish",
                      {{"id", "t1"}, {"goal", "g"}, {"payload", {{"lang", "es"}}}},
                      true,
                      "g",
                      "es"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply that ends the task at once, and the closing result expected from it.
struct ClosingCase {
  const char* name;
  std::string reply;  // the planner's reply body
  std::string result;
};

class ClosingText : public TaskTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingText, EndsTheTaskWithOneClosingReport) {
  const auto& c = GetParam();
  // The raw body is sent as written, so malformed or oddly typed replies reach the runner
  // unchanged; the DONE after it must never be fetched.
  planner.queue_step(Reply{200, c.reply});
  planner.queue_step(DONE);
  run({{"id", "t1"}});
  EXPECT_EQ(planner.step_requests().size(), 1u);
  EXPECT_EQ(bodies_to("/assistant/remote-task-step"),
            std::vector<std::string>{R"({"done":true,"result":)" + dump_json(json(c.result)) +
                                     R"(,"task_id":"t1"})"});
  EXPECT_TRUE(file_calls().empty());
  EXPECT_TRUE(planner.announcements().empty());
}

// The closing result is picked in this order: args.summary for done or args.question for ask, then
// say, then "" when none is a string. A missing or non-string action counts as done, and a body
// that is not an object gives "". For example, {"action":"done","args":{"summary":5},"say":"s"}
// has a non-string summary, so say gives "s".
INSTANTIATE_TEST_SUITE_P(
    Replies, ClosingText,
    ::testing::Values(
        ClosingCase{"DoneWithSummary",
                    R"({"action":"done","args":{"summary":"All tidy"},"say":"s"})", "All tidy"},
        ClosingCase{"DoneSummaryNotAString", R"({"action":"done","args":{"summary":5},"say":"s"})",
                    "s"},
        ClosingCase{"DoneWithoutArgs", R"({"action":"done","say":"Finished"})", "Finished"},
        ClosingCase{"DoneArgsNotAnObject", R"({"action":"done","args":"x","say":"s"})", "s"},
        ClosingCase{"NoActionIsDone", R"({"args":{"summary":"Sum"},"say":"s"})", "Sum"},
        ClosingCase{"ActionNotAStringIsDone", R"({"action":7,"say":"s"})", "s"},
        ClosingCase{"EmptyObject", R"({})", ""}, ClosingCase{"NotAnObject", R"([1,2])", ""},
        ClosingCase{
            "AskWithQuestion",
            R"({"action":"ask","args":{"question":"Which folder?","summary":"x"},"say":"s"})",
            "Which folder?"},
        ClosingCase{"AskWithoutQuestion", R"({"action":"ask","args":{"summary":"x"},"say":"Hm?"})",
                    "Hm?"},
        ClosingCase{"AskQuestionNotAString",
                    R"({"action":"ask","args":{"question":null},"say":"q"})", "q"},
        ClosingCase{"SayNotAString", R"({"action":"ask","say":3})", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One action under each combination of the planner's needs_approval and the record's approve_all.
struct GateCase {
  std::string action;
  bool needs_approval;
  bool approve_all;
};

class ApprovalGate : public TaskTest, public ::testing::WithParamInterface<GateCase> {};

// Only edit, move and delete need leave: asked when the planner wants it or the service's
// record does not say "approve_all"; every step runs once allowed.
TEST_P(ApprovalGate, AsksTheOwnerOnlyForChangesNotApprovedForAll) {
  const auto& c = GetParam();
  planner.set_announcement_reply(json_reply(ANNOUNCED_APPROVED));
  planner.set_record(json{{"approve_all", c.approve_all}});
  const json args = {{"path", root + "/a.txt"}, {"dst", root + "/b.txt"}};
  planner.queue_step(json{
      {"action", c.action}, {"args", args}, {"needs_approval", c.needs_approval}, {"say", "s"}});
  planner.queue_step(DONE);
  run({{"id", "t1"}});

  // Only these exact lowercase names count as changes, and for them leave is asked when
  // needs_approval is set or approve_all is not. For example, delete with needs_approval false and
  // approve_all true reads the record once and asks nothing, while "Edit" never asks and reads no
  // record.
  const bool changes = c.action == "edit" || c.action == "move" || c.action == "delete";
  const bool asked = changes && (c.needs_approval || !c.approve_all);
  EXPECT_EQ(planner.announcements().size(), asked ? 1u : 0u);
  // The record is read for "approve_all" only when the planner did not ask for approval.
  EXPECT_EQ(planner.record_reads(), changes && !c.needs_approval ? 1u : 0u);
  // Asked or not, every action, known or not, reaches the executor once with its args unchanged,
  // since the announcement approves.
  EXPECT_EQ(file_calls(), (std::vector<FileCall>{{"t1", c.action, args}}));
  EXPECT_EQ(planner.step_requests().size(), 2u);
}

// Twelve actions times two flags times two flags give 48 cases, including case variants, an empty
// name and an unknown one.
std::vector<GateCase> gate_cases() {
  std::vector<GateCase> cases;
  for (std::string action : {"edit", "move", "delete", "create", "mkdir", "read", "list", "search",
                             "Edit", "DELETE", "", "rename"})
    for (bool needs : {false, true})
      for (bool all : {false, true}) cases.push_back({action, needs, all});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Actions, ApprovalGate, ::testing::ValuesIn(gate_cases()),
                         [](const auto& info) {
                           const auto& c = info.param;
                           // gtest rejects an empty test name, so the empty action is named Empty.
                           std::string name = c.action.empty() ? "Empty" : c.action;
                           return name + (c.needs_approval ? "_Needs" : "_NoNeed") +
                                  (c.approve_all ? "_ApproveAll" : "_NotAll");
                         });

// The planner's reply body, the record the service returns for the task, and whether leave should
// be asked.
struct LeaveCase {
  const char* name;
  std::string step;  // the planner's reply body
  Reply record;
  bool asked;
};

class LeaveReading : public TaskTest, public ::testing::WithParamInterface<LeaveCase> {};

// Only the boolean true counts, in the reply and in the service's record alike.
TEST_P(LeaveReading, CountsOnlyTheBooleanTrue) {
  const auto& c = GetParam();
  planner.set_announcement_reply(json_reply(ANNOUNCED_APPROVED));
  planner.set_record(c.record);
  planner.queue_step(Reply{200, c.step});
  planner.queue_step(DONE);
  run({{"id", "t1"}});
  EXPECT_EQ(planner.announcements().size(), c.asked ? 1u : 0u);
  EXPECT_EQ(file_calls().size(), 1u);
}

// A needs_approval of "true" or 1 is ignored, so the record's approve_all true decides and nothing
// is asked. An approve_all that is text, a number or missing, a record that is not an object, and
// a 500 instead of the record all lead to asking.
INSTANTIATE_TEST_SUITE_P(
    Values, LeaveReading,
    ::testing::Values(
        LeaveCase{"NeedsApprovalAsText", R"({"action":"edit","needs_approval":"true"})",
                  json_reply({{"approve_all", true}}), false},
        LeaveCase{"NeedsApprovalAsNumber", R"({"action":"move","needs_approval":1})",
                  json_reply({{"approve_all", true}}), false},
        LeaveCase{"ApproveAllAsText", R"({"action":"delete"})",
                  json_reply({{"approve_all", "true"}}), true},
        LeaveCase{"ApproveAllAsNumber", R"({"action":"delete"})", json_reply({{"approve_all", 1}}),
                  true},
        LeaveCase{"ApproveAllMissing", R"({"action":"delete"})", json_reply(json::object()), true},
        LeaveCase{"RecordNotAnObject", R"({"action":"delete"})", json_reply(json::array({true})),
                  true},
        LeaveCase{"RecordWithoutReply", R"({"action":"delete"})", Reply{500, "{}"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A step's action and path, the record's approve_all, and whether leave should be asked.
struct HiddenCase {
  const char* name;
  std::string action;
  std::string path;  // below the authorized folder; "/" starts an absolute path elsewhere
  bool approve_all;
  bool asked;
};

class HiddenCreate : public TaskTest, public ::testing::WithParamInterface<HiddenCase> {};

// A file or folder made under a hidden name (a shell's start file, a desktop's autostart entry)
// is run by the shell or the desktop later: it needs the owner's leave as an edit does. A plain
// create elsewhere does not.
TEST_P(HiddenCreate, AsksTheOwnerAsAnEditDoes) {
  const auto& c = GetParam();
  // root gets a hidden folder with an autostart folder inside, a plain folder, and a link cfg to
  // .config, so a plain-looking name can lead into a hidden folder.
  ASSERT_TRUE(create_dirs(root + "/.config/autostart"));
  ASSERT_TRUE(create_dirs(root + "/notes.d"));
  // The relative target is resolved from the link's own folder, so cfg leads to root/.config.
  ASSERT_EQ(::symlink(".config", (root + "/cfg").c_str()), 0);
  planner.set_announcement_reply(json_reply(ANNOUNCED_APPROVED));
  planner.set_record(json{{"approve_all", c.approve_all}});
  // A path starting with "/" is taken as it stands, outside root.
  const std::string path = c.path.starts_with("/") ? c.path : root + "/" + c.path;
  const json args = {{"path", path}, {"content", "x"}};
  planner.queue_step(json{{"action", c.action}, {"args", args}, {"say", "s"}});
  planner.queue_step(DONE);
  run({{"id", "t1"}});

  ASSERT_EQ(planner.announcements().size(), c.asked ? 1u : 0u);
  if (c.asked) {
    EXPECT_EQ(planner.announcements()[0]["action"], c.action);
    EXPECT_EQ(planner.announcements()[0]["args"], args);
  }
  EXPECT_EQ(file_calls(), (std::vector<FileCall>{{"t1", c.action, args}}));
}

// In these cases, what counts is where the path leads, not how it is spelled: a link or ".." into
// .config still asks, and a dot inside a name does not. A create under a missing parent, a path
// outside the folders and a read are not asked, and approve_all true lets even .bashrc through.
INSTANTIATE_TEST_SUITE_P(
    Paths, HiddenCreate,
    ::testing::Values(
        HiddenCase{"AutostartEntry", "create", ".config/autostart/x.desktop", false, true},
        HiddenCase{"ShellStartFile", "create", ".bashrc", false, true},
        HiddenCase{"HiddenFolder", "mkdir", ".ssh", false, true},
        HiddenCase{"FolderInsideAHiddenOne", "mkdir", ".config/systemd", false, true},
        HiddenCase{"ThroughALinkToAHiddenFolder", "create", "cfg/autostart/x.desktop", false, true},
        HiddenCase{"DotDotIntoAHiddenFolder", "create", "notes.d/../.config/x", false, true},
        HiddenCase{"ApprovedForTheTask", "create", ".bashrc", true, false},
        HiddenCase{"PlainFile", "create", "notes.d/new.txt", false, false},
        HiddenCase{"PlainFolder", "mkdir", "notes.d/2024", false, false},
        HiddenCase{"DotInsideAName", "create", "notes.d/a.b", false, false},
        HiddenCase{"ParentMissing", "create", ".nowhere/x", false, false},
        HiddenCase{"OutsideTheFolders", "create", "/tmp/.x", false, false},
        HiddenCase{"HiddenReadIsNoChange", "read", ".bashrc", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteTaskTest, ARefusedStepAndOneNobodyAnsweredReachThePlannerAsFailures) {
  // Announcements get no decision, so both steps wait for the owner on this PC.
  planner.queue_step(json{{"action", "delete"},
                          {"args", {{"path", root + "/a.txt"}}},
                          {"needs_approval", true},
                          {"say", "Deleting a"}});
  planner.queue_step(json{{"action", "edit"},
                          {"args", {{"path", root + "/b.txt"}, {"content", "new"}}},
                          {"needs_approval", true},
                          {"say", "Editing b"}});
  planner.queue_step(DONE);
  // The task runs on its own thread because each step blocks until the owner answers or the wait
  // runs out.
  auto task = run_async({{"id", "t1"}});

  until_waiting();
  // The first step's wait is answered by refusing in the approval window.
  ASSERT_TRUE(approval_click(app(), "refuse"));
  ASSERT_TRUE(planner.wait_for_announcements(2));
  until_waiting();
  // The second step is left unanswered; moving the clock 900 seconds ends its wait, so it fails
  // with no_answer.
  t.clock().advance(seconds(900));
  task.get();

  EXPECT_TRUE(file_calls().empty());
  auto sent = planner.step_requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(dump_json(sent[1]["observation"]),
            R"({"action":"delete","error":"refused_by_owner","ok":false})");
  EXPECT_EQ(dump_json(sent[2]["observation"]),
            R"({"action":"edit","error":"no_answer","ok":false})");
  // History keeps each step's args without content, with its say as the summary.
  EXPECT_EQ(dump_json(sent[2]["history"]),
            R"([{"action":"delete","args":{"path":)" + dump_json(json(root + "/a.txt")) +
                R"(},"ok":false,"summary":"Deleting a"},)"
                R"({"action":"edit","args":{"path":)" +
                dump_json(json(root + "/b.txt")) + R"(},"ok":false,"summary":"Editing b"}])");
  // The refusal was the owner's click; the second step timed out.
  EXPECT_EQ(dump_json(json(planner.answers())),
            R"([{"all":false,"by":"device","n":1,"ok":false},{"by":"timeout","n":2,"ok":false}])");
  // Each gated step is still reported, refused or unanswered, and the closing report follows.
  EXPECT_EQ(bodies_to("/assistant/remote-task-step"),
            (std::vector<std::string>{R"({"say":"Deleting a","step":"delete","task_id":"t1"})",
                                      R"({"say":"Editing b","step":"edit","task_id":"t1"})",
                                      R"({"done":true,"result":"finished","task_id":"t1"})"}));
}

TEST_F(RemoteTaskTest, ObservationsAndHistoryCarryTheResultsButNoFileContent) {
  planner.set_record(json{{"approve_all", true}});
  // Read fails outright. Every other action answers with its own action and ok, which the runner's
  // members replace, and a size that is kept.
  file_answer = [](std::string_view action, const json&) -> Result<json> {
    if (action == "read") return Error("path not found");
    // Members named "action" and "ok" are the runner's own.
    return json{{"action", "other"}, {"ok", false}, {"size", 3}};
  };
  // Only content is left out of history; mode and path stay.
  const json edit_args = {{"path", "a.txt"}, {"content", "secret text"}, {"mode", "x"}};
  planner.queue_step(json{{"action", "edit"}, {"args", edit_args}, {"say", "Writing a"}});
  // null, a string and no args at all show how odd args are handed on.
  planner.queue_step(json{{"action", "read"}, {"args", nullptr}, {"say", "Reading"}});
  planner.queue_step(json{{"action", "create"}, {"args", "odd"}});
  planner.queue_step(json{{"action", "list"}});
  planner.queue_step(DONE);
  run({{"id", "t1"}});

  // The executor gets the args unchanged, content included; missing args are {}.
  EXPECT_EQ(file_calls(), (std::vector<FileCall>{{"t1", "edit", edit_args},
                                                 {"t1", "read", nullptr},
                                                 {"t1", "create", "odd"},
                                                 {"t1", "list", json::object()}}));
  auto sent = planner.step_requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(dump_json(sent[1]["observation"]), R"({"action":"edit","ok":true,"size":3})");
  // An executor error is an observation, not the end of the task.
  EXPECT_EQ(dump_json(sent[2]["observation"]),
            R"({"action":"read","error":"path not found","ok":false})");
  EXPECT_EQ(
      dump_json(sent[4]["history"]),
      R"([{"action":"edit","args":{"mode":"x","path":"a.txt"},"ok":true,"summary":"Writing a"},)"
      R"({"action":"read","args":null,"ok":false,"summary":"Reading"},)"
      R"({"action":"create","args":"odd","ok":true,"summary":""},)"
      R"({"action":"list","args":{},"ok":true,"summary":""}])");
  // The content string must appear in no step request body.
  for (const auto& body : bodies_to("/assistant/files-step"))
    EXPECT_EQ(body.find("secret text"), std::string::npos);
}

TEST_F(RemoteTaskTest, FortyStepsEndTheTaskWithoutAClosingReport) {
  // One step more than the cap is queued, so the cap and not the planner ends the task: 40 steps
  // run, the 40th request's history holds the 39 before it, and no closing report follows the 40
  // step reports.
  planner.queue_steps(json{{"action", "list"}, {"args", {{"path", root}}}, {"say", "Looking"}},
                      MAX_TASK_STEPS + 1);
  run({{"id", "t1"}});

  auto sent = planner.step_requests();
  ASSERT_EQ(sent.size(), 40u);
  EXPECT_EQ(sent.back()["history"].size(), 39u);
  EXPECT_EQ(file_calls().size(), 40u);
  auto reports = planner.reports();
  ASSERT_EQ(reports.size(), 40u);
  for (const auto& report : reports)
    EXPECT_EQ(dump_json(report), R"({"say":"Looking","step":"list","task_id":"t1"})");
}

struct FailedStepCase {
  const char* name;
  Reply reply;
};

class FailedFilesStep : public TaskTest, public ::testing::WithParamInterface<FailedStepCase> {};

TEST_P(FailedFilesStep, EndsTheTaskWithoutAnotherRequest) {
  // The first step succeeds and is reported; the second reply fails, so the DONE queued after it
  // must never be fetched.
  planner.queue_step(json{{"action", "list"}, {"say", "Looking"}});
  planner.queue_step(GetParam().reply);
  planner.queue_step(DONE);
  run({{"id", "t1"}});

  EXPECT_EQ(planner.step_requests().size(), 2u);
  // Only the first step's report; no closing report.
  EXPECT_EQ(bodies_to("/assistant/remote-task-step"),
            std::vector<std::string>{R"({"say":"Looking","step":"list","task_id":"t1"})"});
  EXPECT_EQ(file_calls().size(), 1u);
}

// The connection is dropped with no reply at all.
Reply dropped() {
  Reply r;
  r.drop = Drop::BeforeReply;
  return r;
}

// Args nested 140,000 arrays deep; such a reply is expected to end the task like any other failed
// step.
std::string deep_args_step() {
  return R"({"action":"list","args":)" + std::string(140'000, '[') + std::string(140'000, ']') +
         "}";
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedFilesStep,
                         ::testing::Values(FailedStepCase{"ServerError", Reply{500, "{}"}},
                                           FailedStepCase{"NotFound", Reply{404, ""}},
                                           FailedStepCase{"NotJson", Reply{200, "done"}},
                                           FailedStepCase{"EmptyBody", Reply{200, "", ""}},
                                           FailedStepCase{"Dropped", dropped()},
                                           FailedStepCase{"SignedOut", Reply{401, "{}"}},
                                           FailedStepCase{"ArgsNestedTooDeeply",
                                                          Reply{200, deep_args_step()}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 401 on a step also clears the current token and sends no report.
TEST_F(RemoteTaskTest, AFilesStepAnsweredWith401AlsoSignsOut) {
  planner.queue_step(Reply{401, "{}"});
  run({{"id", "t1"}});
  EXPECT_EQ(current_token(app()), std::nullopt);
  EXPECT_EQ(planner.step_requests().size(), 1u);
  EXPECT_TRUE(planner.reports().empty());
}

TEST_F(RemoteTaskTest, FailedStepReportsDoNotStopTheTask) {
  // Every report gets a 500, yet the task still runs its three steps and sends all three reports,
  // the last one being the closing report.
  planner.set_report_reply(Reply{500, "{}"});
  planner.queue_step(json{{"action", "list"}});
  planner.queue_step(json{{"action", "search"}});
  planner.queue_step(DONE);
  run({{"id", "t1"}});
  EXPECT_EQ(planner.step_requests().size(), 3u);
  EXPECT_EQ(planner.reports().size(), 3u);
}

TEST_F(RemoteTaskTest, EveryRequestTakesTheAuthorizedFoldersAnew) {
  const std::string other = folders.file("other");
  ASSERT_TRUE(create_dirs(other));
  const std::string second = *canonical_path(other);
  // The first step changes the authorized folders, and the second request shows that root is read
  // for each request, not once per task.
  file_answer = [&](std::string_view, const json&) -> Result<json> {
    app().state<files::FilesState>()->folders.set({root, second});
    return json::object();
  };
  planner.queue_step(json{{"action", "mkdir"}});
  planner.queue_step(DONE);
  run({{"id", "t1"}});
  auto sent = planner.step_requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["root"], json::array({root}));
  EXPECT_EQ(sent[1]["root"], json::array({root, second}));
}

TEST_F(RemoteTaskTest, TheTaskIdIsOnePathSegmentInEveryUrl) {
  // The id holds characters that would change a URL's path, query or fragment, plus a percent
  // escape and dots.
  const std::string id = "a/b c?#%2e..";
  TaskPlanner odd(*service, id);
  // An announcement reply without a decision, so the move waits for the approve click.
  odd.set_announcement_reply(json_reply({{"n", 4}}));
  odd.queue_step(json{{"action", "move"}, {"args", {{"path", "x"}, {"dst", "y"}}}});
  odd.queue_step(DONE);
  auto task = run_async({{"id", id}});
  until_waiting();
  ASSERT_TRUE(approval_click(app(), "approve"));
  task.get();

  // Byte by byte: "/" becomes %2F, " " %20, "?" %3F, "#" %23 and "%" %25, so "%2e" turns into
  // "%252e". The dots stay, since the segment as a whole is not "." or "..".
  const std::string segment = "a%2Fb%20c%3F%23%252e..";
  std::vector<std::string> targets;
  // Step, report and announce requests use fixed paths; only the record read and the approval post
  // carry the id.
  for (const auto& r : service->requests())
    if (r.path != "/assistant/files-step" && r.path != "/assistant/remote-task-step" &&
        r.path != ANNOUNCE_PATH)
      targets.push_back(r.method + " " + r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"GET /assistant/remote-task/" + segment,
                                               "POST /api/remote-tasks/" + segment + "/approval"}));
  // The id travels unchanged inside the bodies and to the executor.
  EXPECT_EQ(odd.step_requests().at(0)["task_id"], id);
  ASSERT_EQ(file_calls().size(), 1u);
  EXPECT_EQ(file_calls()[0].task_id, id);
}

struct SegmentCase {
  const char* name;
  std::string id;
  std::string segment;
};

// task_path_segment is checked on its own, with no app or service.
class TaskPathSegment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(TaskPathSegment, EncodesEveryByteThatCouldChangeThePath) {
  EXPECT_EQ(task_path_segment(GetParam().id), GetParam().segment);
}

// Letters, digits, "-", "_", "." and "~" pass unchanged. Every other byte becomes % plus two
// uppercase hex digits, one escape per byte, so é in UTF-8 gives %C3%A9. The control case is built
// with length 5 so its NUL byte is kept and encoded as %00.
INSTANTIATE_TEST_SUITE_P(
    Ids, TaskPathSegment,
    ::testing::Values(SegmentCase{"Plain", "task-42_A.b~", "task-42_A.b~"},
                      SegmentCase{"Slash", "a/b", "a%2Fb"},
                      SegmentCase{"Backslash", "a\\b", "a%5Cb"},
                      SegmentCase{"QueryAndFragment", "a?x=1#f", "a%3Fx%3D1%23f"},
                      SegmentCase{"Percent", "%2F", "%252F"}, SegmentCase{"Space", "a b", "a%20b"},
                      SegmentCase{"NonAscii", "t\xC3\xA9", "t%C3%A9"},
                      SegmentCase{"Control", std::string("a\nb\0c", 5), "a%0Ab%00c"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::remote
