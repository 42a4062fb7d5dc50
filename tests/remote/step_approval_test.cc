/*
 * Tests the approval a remote task step needs before it acts. Covered are the parsing of decisions
 * and approval numbers, and request_step_approval run against a fake planner service. The
 * fixture's ask() runs the step on its own thread. The test thread then waits for it to block,
 * pumps the UI loop, clicks, or moves the virtual clock to drive it. The step can end in several
 * ways: a decision in the announcement reply, a click handed through the remote()->approval_reply
 * slot, a matching decision found by polling the task record every 3 s, or the 900 s time-out.
 * Each test checks which window calls, answers and record reads that path leaves behind.
 */
#include "remote/step_approval.h"

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

#include "config/service_config.h"
#include "files/approvals.h"
#include "files/fs_approval.h"
#include "files/fs_folders.h"
#include "native/app_actions.h"
#include "remote/remote_commands.h"
#include "task_fixture.h"

namespace mirval::remote {
namespace {

using namespace testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Maps an outcome to its enumerator name, so a failed EXPECT_EQ prints a readable word instead of
// a raw enum value.
std::string outcome_name(ApprovalOutcome o) {
  switch (o) {
    case ApprovalOutcome::ApprovedOnce:
      return "ApprovedOnce";
    case ApprovalOutcome::ApprovedForTask:
      return "ApprovedForTask";
    case ApprovalOutcome::Refused:
      return "Refused";
    case ApprovalOutcome::NoAnswer:
      return "NoAnswer";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

// One row: a raw decision JSON and the outcome decision_outcome must give for it.
struct DecisionCase {
  const char* name;
  json decision;
  ApprovalOutcome want;
};

class DecisionOutcome : public ::testing::TestWithParam<DecisionCase> {};

// The rows show the rules. "ok" must be the JSON boolean true to approve. "all" upgrades to
// ApprovedForTask only when it is also boolean true. Extra keys such as "n" change nothing.
// Anything that is not an object is refused.
TEST_P(DecisionOutcome, ApprovesOnlyWithTheBooleanTrue) {
  EXPECT_EQ(outcome_name(decision_outcome(GetParam().decision)), outcome_name(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, DecisionOutcome,
    ::testing::Values(
        DecisionCase{"Ok", {{"ok", true}}, ApprovalOutcome::ApprovedOnce},
        DecisionCase{"OkAll", {{"ok", true}, {"all", true}}, ApprovalOutcome::ApprovedForTask},
        DecisionCase{"OkAllFalse", {{"ok", true}, {"all", false}}, ApprovalOutcome::ApprovedOnce},
        DecisionCase{"OkAllAsText", {{"ok", true}, {"all", "true"}}, ApprovalOutcome::ApprovedOnce},
        DecisionCase{"OkAllAsNumber", {{"ok", true}, {"all", 1}}, ApprovalOutcome::ApprovedOnce},
        DecisionCase{"OkWithN", {{"ok", true}, {"n", 3}}, ApprovalOutcome::ApprovedOnce},
        DecisionCase{"NotOk", {{"ok", false}, {"all", true}}, ApprovalOutcome::Refused},
        DecisionCase{"OkAsText", {{"ok", "true"}, {"all", true}}, ApprovalOutcome::Refused},
        DecisionCase{"OkAsNumber", {{"ok", 1}}, ApprovalOutcome::Refused},
        DecisionCase{"OnlyAll", {{"all", true}}, ApprovalOutcome::Refused},
        DecisionCase{"Empty", json::object(), ApprovalOutcome::Refused},
        DecisionCase{"Null", nullptr, ApprovalOutcome::Refused},
        DecisionCase{"True", true, ApprovalOutcome::Refused},
        DecisionCase{"Text", "approve", ApprovalOutcome::Refused},
        DecisionCase{"Array", json::array({json{{"ok", true}}}), ApprovalOutcome::Refused}),
    [](const auto& info) { return std::string(info.param.name); });

// approval_number falls back to 0 for an absent or unreadable "n", while decision_number falls
// back to -1. So an unreadable decision number does not equal the 0 that a missing announcement
// reply gives.
struct NumberCase {
  const char* name;
  std::optional<json> reply;
  std::int64_t announced;  // approval_number
  std::int64_t decided;    // decision_number of the same value
};

class ApprovalNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ApprovalNumber, ReadsASigned64BitInteger) {
  const auto& c = GetParam();
  EXPECT_EQ(approval_number(c.reply), c.announced);
  // decision_number takes a plain JSON value, so it is checked only when a reply exists.
  if (c.reply) {
    EXPECT_EQ(decision_number(*c.reply), c.decided);
  }
}

// The two bounds show that the whole signed 64-bit range is read back unchanged.
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Numbers, ApprovalNumber,
    ::testing::Values(
        NumberCase{"NoReply", std::nullopt, 0, 0}, NumberCase{"Positive", json{{"n", 7}}, 7, 7},
        NumberCase{"Zero", json{{"n", 0}}, 0, 0}, NumberCase{"Negative", json{{"n", -3}}, -3, -3},
        NumberCase{"Largest", json{{"n", MAX}}, MAX, MAX},
        NumberCase{"Smallest", json{{"n", MIN}}, MIN, MIN},
        NumberCase{"TooLarge", parse_json(R"({"n":9223372036854775808})").value_or(nullptr), 0, -1},
        NumberCase{"Float", json{{"n", 7.0}}, 0, -1}, NumberCase{"Text", json{{"n", "7"}}, 0, -1},
        NumberCase{"Missing", json::object(), 0, -1},
        NumberCase{"NotAnObject", json::array({7}), 0, -1},
        NumberCase{"Null", json(nullptr), 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// request_step_approval for one "edit" step of the task "t1", on a thread of its own.
class StepApprovalTest : public TaskTest {
 protected:
  // std::async with launch::async gives the step a real thread, so the test thread stays free to
  // pump, click and advance the clock while the step blocks. args and action are captured by value
  // because the thread may outlive the call. The returned future's destructor waits for the step,
  // so a caller that drops it blocks until the step ends.
  std::future<ApprovalOutcome> ask(json args = {{"path", "/w/a.txt"}, {"content", "x"}},
                                   std::string action = "edit") {
    return std::async(std::launch::async, [this, args, action] {
      return request_step_approval(app(), "t1", action, args, "Writing a", "es");
    });
  }
  // Used only where the announcement reply decides the step, so nothing else has to happen on the
  // test thread before get() returns.
  ApprovalOutcome ask_now() { return ask().get(); }

  // The task record was read `count` times in all and the step waits again.
  void until_polled(std::size_t count) {
    ASSERT_TRUE(planner.wait_for_record_reads(count));
    // Waiting again after the read ensures that the next clock advance lands while the step is
    // back in its wait.
    until_waiting();
  }

  // Keeps the window calls that name the approval window. windows.exists queries are dropped, so
  // the list holds only the calls that build, show or close it.
  std::vector<std::string> window_calls() {
    std::vector<std::string> out;
    for (auto& c : recorder().calls_starting("windows.")) {
      // rfind with position 0 is a starts-with test.
      if (c.find("approval") != std::string::npos && c.rfind("windows.exists", 0) != 0)
        out.push_back(c);
    }
    return out;
  }
  // The window built, then shown and focused as the window state does for a label with nothing
  // saved, then `then`.
  std::vector<std::string> opened(std::vector<std::string> then = {}) {
    std::vector<std::string> out{
        "windows.build approval " + config::local_page_url("approval.html") + " shown",
        "windows.show approval"};
    // Whatever follows the build and show, such as the close, is appended in order.
    out.insert(out.end(), then.begin(), then.end());
    return out;
  }
  // The step parks an ApprovalSender here while it waits and clears it when it ends. The check
  // runs under the slot's lock.
  bool slot_empty() {
    return remote()->approval_reply.with_lock(
        [](std::optional<ApprovalSender>& s) { return !s.has_value(); });
  }
  // The planner's recorded answer bodies as one JSON array text. The expected strings show keys in
  // alphabetical order.
  std::string answers() { return dump_json(json(planner.answers())); }
};

TEST_F(StepApprovalTest, TheAnnouncementCarriesTheWholeStep) {
  // A decision in the announcement reply ends the step at once, so get() returns without any
  // window or clock work.
  planner.set_announcement_reply(json_reply({{"decision", {{"ok", true}}}}));
  (void)ask(json{{"path", "/w/a.txt"}, {"content", "new text"}, {"dst", 3}}).get();
  // The body holds action, args exactly as given (including the non-string "dst":3), the label as
  // "say" and the task id.
  EXPECT_EQ(bodies_to(ANNOUNCE_PATH),
            std::vector<std::string>{R"({"action":"edit","args":{"content":"new text","dst":3,)"
                                     R"("path":"/w/a.txt"},"say":"Writing a","task_id":"t1"})"});
}

// One row: the raw body of a 200 announcement reply and the outcome it must give.
struct AnnouncedCase {
  const char* name;
  std::string reply;
  ApprovalOutcome want;
};

class AnnouncementReply : public StepApprovalTest,
                          public ::testing::WithParamInterface<AnnouncedCase> {};

TEST_P(AnnouncementReply, ADecisionInItAnswersAtOnceWithoutAWindow) {
  const auto& c = GetParam();
  // Seeds an older request record so the test can see that a step decided by its announcement
  // leaves it untouched.
  const json earlier = approval_request_record(app(), "move", json::object(), "before", "en");
  remote()->approval_request.set(earlier);
  planner.set_announcement_reply(Reply{200, c.reply});

  EXPECT_EQ(outcome_name(ask_now()), outcome_name(c.want));
  // Runs any queued UI work, so a window the step had queued would show up in window_calls.
  t.pump();
  EXPECT_TRUE(window_calls().empty());
  EXPECT_EQ(remote()->approval_request.get(), earlier);
  EXPECT_TRUE(slot_empty());
  EXPECT_TRUE(planner.answers().empty());
  // No record read: the step never reached its polling wait.
  EXPECT_EQ(planner.record_reads(), 0u);
}

// Only the "decision" member is judged, by the decision_outcome rules. Neither the top-level "n"
// nor the decision's own "n" matters here.
INSTANTIATE_TEST_SUITE_P(
    Replies, AnnouncementReply,
    ::testing::Values(
        AnnouncedCase{"ApprovedForTask", R"({"decision":{"ok":true,"all":true},"n":2})",
                      ApprovalOutcome::ApprovedForTask},
        AnnouncedCase{"ApprovedOnce", R"({"decision":{"ok":true}})", ApprovalOutcome::ApprovedOnce},
        AnnouncedCase{"NullIsRefused", R"({"decision":null})", ApprovalOutcome::Refused},
        AnnouncedCase{"RefusedWhateverItsN", R"({"decision":{"ok":false,"n":99},"n":1})",
                      ApprovalOutcome::Refused},
        AnnouncedCase{"TextIsRefused", R"({"decision":"yes"})", ApprovalOutcome::Refused}),
    [](const auto& info) { return std::string(info.param.name); });

// One row: the text passed to approval_click, the outcome the step returns, and the answer body
// the service receives.
struct ClickCase {
  const char* name;
  std::string decision;
  ApprovalOutcome want;
  std::string body;
};

class Click : public StepApprovalTest, public ::testing::WithParamInterface<ClickCase> {};

// The announcement gives number 7, so the step builds and shows the window and parks a sender. The
// click hands the outcome over, posts the answer marked "by":"device" with n 7, and empties the
// slot. Only the next pump closes the window.
TEST_P(Click, IsToldToTheServiceAndClosesTheWindow) {
  const auto& c = GetParam();
  planner.set_announcement_reply(json_reply({{"n", 7}}));
  auto outcome = ask();
  until_waiting();
  t.pump();
  EXPECT_EQ(window_calls(), opened());
  EXPECT_FALSE(slot_empty());

  // A successful click yields JSON null. value_or("failed") turns an error into a non-null value,
  // so the comparison fails.
  EXPECT_EQ(approval_click(app(), c.decision).value_or("failed"), json(nullptr));
  EXPECT_EQ(outcome_name(outcome.get()), outcome_name(c.want));
  EXPECT_EQ(bodies_to(planner.answer_path()), std::vector<std::string>{c.body});
  EXPECT_TRUE(slot_empty());
  t.pump();
  EXPECT_EQ(window_calls(), opened({"windows.close approval"}));
}

// Only the exact lowercase texts "approve" and "approve_all" approve. Any other text, including
// uppercase or empty, is answered to the service as a refusal with "ok":false.
INSTANTIATE_TEST_SUITE_P(
    Decisions, Click,
    ::testing::Values(ClickCase{"Approve", "approve", ApprovalOutcome::ApprovedOnce,
                                R"({"all":false,"by":"device","n":7,"ok":true})"},
                      ClickCase{"ApproveAll", "approve_all", ApprovalOutcome::ApprovedForTask,
                                R"({"all":true,"by":"device","n":7,"ok":true})"},
                      ClickCase{"Refuse", "refuse", ApprovalOutcome::Refused,
                                R"({"all":false,"by":"device","n":7,"ok":false})"},
                      ClickCase{"AnyOtherText", "APPROVE", ApprovalOutcome::Refused,
                                R"({"all":false,"by":"device","n":7,"ok":false})"},
                      ClickCase{"Empty", "", ApprovalOutcome::Refused,
                                R"({"all":false,"by":"device","n":7,"ok":false})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StepApprovalTest, OnlyTheFirstClickCountsAndAClickWithNobodyWaitingDoesNothing) {
  // A click with no step waiting still succeeds, with null, and posts nothing.
  EXPECT_EQ(approval_click(app(), "approve").value_or("failed"), json(nullptr));
  auto outcome = ask();
  until_waiting();
  // The first click decides the step. The later clicks still report success but find the slot
  // emptied, so only one answer is ever posted.
  EXPECT_TRUE(approval_click(app(), "refuse"));
  EXPECT_TRUE(approval_click(app(), "approve"));
  EXPECT_EQ(outcome_name(outcome.get()), "Refused");
  EXPECT_EQ(planner.answers().size(), 1u);
  EXPECT_TRUE(approval_click(app(), "approve_all"));
  EXPECT_EQ(planner.answers().size(), 1u);
}

TEST_F(StepApprovalTest, ASlotClosedWithoutAClickCountsAsRefused) {
  planner.set_announcement_reply(json_reply({{"n", 3}}));
  auto outcome = ask();
  until_waiting();
  // A newer sending end replaces the waiting one, which closes that slot.
  auto [sender, receiver] = make_approval_slot();
  // Assigning into the optional destroys the step's sender. The step reads the closed slot as a
  // refusal and still tells the service, with "ok":false and its number 3.
  remote()->approval_reply.with_lock(
      [&](std::optional<ApprovalSender>& slot) { slot = std::move(sender); });
  EXPECT_EQ(outcome_name(outcome.get()), "Refused");
  EXPECT_EQ(answers(), R"([{"all":false,"by":"device","n":3,"ok":false}])");
}

// One row: the service's reply to the click, the task record the step may then read, the expected
// outcome, and how many record reads that takes.
struct StaleCase {
  const char* name;
  Reply answer;  // the service's reply to the click
  Reply record;
  ApprovalOutcome want;
  std::size_t record_reads;
};

class StaleClick : public StepApprovalTest, public ::testing::WithParamInterface<StaleCase> {};

// The click always says "approve". Only a successful reply whose "error" is the string "stale"
// makes the step read the record once. Any other error, a non-string error or a failed reply
// leaves the click's own ApprovedOnce standing with no read.
TEST_P(StaleClick, TakesTheRecordedDecisionOnlyWhenTheClickWasStale) {
  const auto& c = GetParam();
  planner.set_answer_reply(c.answer);
  planner.set_record(c.record);
  auto outcome = ask();
  until_waiting();
  ASSERT_TRUE(approval_click(app(), "approve"));
  EXPECT_EQ(outcome_name(outcome.get()), outcome_name(c.want));
  EXPECT_EQ(planner.record_reads(), c.record_reads);
}

// The announcement is answered {"n":1}. A "stale" answer means the service decided this approval
// first: its recorded decision counts only when it carries that number; a record that shows no
// decision of this approval leaves the step not approved, so an older decision can never stand
// in for the owner's.
INSTANTIATE_TEST_SUITE_P(
    Replies, StaleClick,
    ::testing::Values(StaleCase{"StaleRefusalWins", json_reply({{"error", "stale"}}),
                                json_reply({{"decision", {{"ok", false}, {"n", 1}}}}),
                                ApprovalOutcome::Refused, 1},
                      StaleCase{"StaleApprovalForTheTask", json_reply({{"error", "stale"}}),
                                json_reply({{"decision", {{"ok", true}, {"all", true}, {"n", 1}}}}),
                                ApprovalOutcome::ApprovedForTask, 1},
                      StaleCase{"StaleOlderApprovalForTheTaskRefuses",
                                json_reply({{"error", "stale"}}),
                                json_reply({{"decision", {{"ok", true}, {"all", true}, {"n", 8}}}}),
                                ApprovalOutcome::Refused, 1},
                      StaleCase{"StaleUnnumberedApprovalRefuses", json_reply({{"error", "stale"}}),
                                json_reply({{"decision", {{"ok", true}}}}),
                                ApprovalOutcome::Refused, 1},
                      StaleCase{"StaleNullDecisionRefuses", json_reply({{"error", "stale"}}),
                                json_reply({{"decision", nullptr}}), ApprovalOutcome::Refused, 1},
                      StaleCase{"StaleWithoutDecisionRefuses", json_reply({{"error", "stale"}}),
                                json_reply({{"approve_all", true}}), ApprovalOutcome::Refused, 1},
                      StaleCase{"StaleRecordWithoutReplyRefuses", json_reply({{"error", "stale"}}),
                                Reply{500, "{}"}, ApprovalOutcome::Refused, 1},
                      StaleCase{"AnotherError", json_reply({{"error", "gone"}}),
                                json_reply({{"decision", {{"ok", false}, {"n", 1}}}}),
                                ApprovalOutcome::ApprovedOnce, 0},
                      StaleCase{"StaleNotAString", json_reply({{"error", {"stale"}}}),
                                json_reply({{"decision", {{"ok", false}, {"n", 1}}}}),
                                ApprovalOutcome::ApprovedOnce, 0},
                      StaleCase{"ClickWithoutReply", Reply{500, R"({"error":"stale"})"},
                                json_reply({{"decision", {{"ok", false}, {"n", 1}}}}),
                                ApprovalOutcome::ApprovedOnce, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The decision is taken from the record only when its "n" equals the announced number, here 5, and
// it then ends the step without a click.
TEST_F(StepApprovalTest, TheServiceDecidesWhenItsDecisionCarriesThisApprovalsNumber) {
  planner.set_announcement_reply(json_reply({{"n", 5}}));
  planner.set_record(json{{"decision", {{"ok", true}, {"n", 4}}}});
  auto outcome = ask();
  until_waiting();
  t.pump();

  // The first look is 3 s after the wait began, not before.
  t.clock().advance(milliseconds(2999));
  // Lets the step thread react to the 2999 ms advance before the check that nothing was read yet.
  until_waiting();
  EXPECT_EQ(planner.record_reads(), 0u);
  t.clock().advance(milliseconds(1));
  // At exactly 3000 ms the first read happens. Its decision carries n 4, so it is ignored and the
  // step waits on.
  until_polled(1);
  // A decision of another approval is ignored; so are record reads without a reply.
  planner.set_record(Reply{503, "{}"});
  t.clock().advance(seconds(3));
  until_polled(2);
  planner.set_record(json{{"decision", {{"ok", true}, {"all", true}, {"n", 5}}}});
  // The third read, at 9 s, finds n 5 with "all":true.
  t.clock().advance(seconds(3));

  EXPECT_EQ(outcome_name(outcome.get()), "ApprovedForTask");
  // Three reads at 3, 6 and 9 s: one ignored for its number, one without a reply, one that
  // decided.
  EXPECT_EQ(planner.record_reads(), 3u);
  // Nothing goes back to the service for its own decision.
  EXPECT_TRUE(planner.answers().empty());
  EXPECT_TRUE(slot_empty());
  t.pump();
  // A decision by the service still closes the window the step opened.
  EXPECT_EQ(window_calls(), opened({"windows.close approval"}));
}

// counts tells whether the row's decision applies to an approval whose number is 0.
struct UnnumberedCase {
  const char* name;
  json decision;
  bool counts;
};

class WithoutAnnouncementReply : public StepApprovalTest,
                                 public ::testing::WithParamInterface<UnnumberedCase> {};

// Without a reply to the announcement the approval is number 0.
TEST_P(WithoutAnnouncementReply, OnlyDecisionsNumberedZeroCount) {
  const auto& c = GetParam();
  // A 500 reply to the announcement leaves the approval number at 0.
  planner.set_announcement_reply(Reply{500, "{}"});
  planner.set_record(json{{"decision", c.decision}});
  auto outcome = ask();
  until_waiting();
  t.clock().advance(seconds(3));
  ASSERT_TRUE(planner.wait_for_record_reads(1));
  // A decision with "n":0 ends the step at the first read. "0" as text does not count, since
  // decision_number gives -1 for it.
  if (c.counts) {
    EXPECT_EQ(outcome_name(outcome.get()), "Refused");
    return;
  }
  // Otherwise the step waits on, and the click's answer carries n 0.
  until_waiting();
  ASSERT_TRUE(approval_click(app(), "approve"));
  EXPECT_EQ(outcome_name(outcome.get()), "ApprovedOnce");
  EXPECT_EQ(answers(), R"([{"all":false,"by":"device","n":0,"ok":true}])");
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, WithoutAnnouncementReply,
    ::testing::Values(UnnumberedCase{"NumberedZero", {{"ok", false}, {"n", 0}}, true},
                      UnnumberedCase{"Unnumbered", {{"ok", false}}, false},
                      UnnumberedCase{"NumberedOne", {{"ok", false}, {"n", 1}}, false},
                      UnnumberedCase{"ZeroAsText", {{"ok", false}, {"n", "0"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StepApprovalTest, After900sNobodyAnsweredAndTheServiceIsTold) {
  // Time-out path: number 12, no decision in the record, no click.
  planner.set_announcement_reply(json_reply({{"n", 12}}));
  auto outcome = ask();
  until_waiting();
  t.pump();
  // Jumping to 897 s, just short of the limit, gives at least one record read but no answer yet.
  t.clock().advance(seconds(897));
  until_polled(1);
  EXPECT_TRUE(planner.answers().empty());
  // Reaching 900 s ends the step with NoAnswer. The service gets "by":"timeout" with "ok":false
  // and no "all" key.
  t.clock().advance(seconds(3));

  EXPECT_EQ(outcome_name(outcome.get()), "NoAnswer");
  EXPECT_EQ(bodies_to(planner.answer_path()),
            std::vector<std::string>{R"({"by":"timeout","n":12,"ok":false})"});
  EXPECT_TRUE(slot_empty());
  t.pump();
  EXPECT_EQ(window_calls(), opened({"windows.close approval"}));
  // A click after the end finds nothing waiting.
  EXPECT_TRUE(approval_click(app(), "approve"));
  EXPECT_EQ(planner.answers().size(), 1u);
}

TEST_F(StepApprovalTest, AWindowClosedByHandIsNotShownAgainAndTheStepStillWaits) {
  auto outcome = ask();
  until_waiting();
  t.pump();
  // Closing the window outside the step does not end it. The next poll and pump do not build it
  // again, and a later click is still taken.
  ASSERT_TRUE(t.platform().windows->close("approval"));
  t.clock().advance(seconds(3));
  until_polled(1);
  t.pump();
  EXPECT_TRUE(planner.answers().empty());
  // Exactly one build: the window is not reopened after being closed by hand.
  EXPECT_EQ(recorder().calls_starting("windows.build").size(), 1u);
  ASSERT_TRUE(approval_click(app(), "approve"));
  EXPECT_EQ(outcome_name(outcome.get()), "ApprovedOnce");
}

TEST_F(StepApprovalTest, SignedOutDuringTheWaitTheServiceIsNotAskedAndTheTimeOutNotSent) {
  auto outcome = ask();
  until_waiting();
  // After sign-out, polls at 3 s steps make no record read. The 900 s time-out still returns
  // NoAnswer, but its answer is not posted.
  sign_out(app());
  t.clock().advance(seconds(900));
  EXPECT_EQ(outcome_name(outcome.get()), "NoAnswer");
  EXPECT_EQ(planner.record_reads(), 0u);
  EXPECT_TRUE(planner.answers().empty());
}

TEST_F(StepApprovalTest, AWindowThatCannotBeBuiltLeavesTheStepWaitingForTheService) {
  // The failed build leaves the step waiting. The first poll at 3 s finds the decision with the
  // announced n 2.
  recorder().fail("windows.build", "no display");
  planner.set_announcement_reply(json_reply({{"n", 2}}));
  planner.set_record(json{{"decision", {{"ok", true}, {"n", 2}}}});
  auto outcome = ask();
  until_waiting();
  t.pump();
  t.clock().advance(seconds(3));
  EXPECT_EQ(outcome_name(outcome.get()), "ApprovedOnce");
}

// The always-on-top window would cover a question box the owner is reading (a page's file
// approval) and take the click meant for it: it opens once the question is answered, and not at
// all when the step was decided meanwhile.
TEST_F(StepApprovalTest, TheWindowWaitsForAnOpenQuestionBoxToBeAnswered) {
  // The headless dialogs let the test open a question box and run code while it is open.
  auto& dialogs = t.platform().headless_dialogs();
  auto outcome = ask();
  until_waiting();
  // The yes answer is queued before the box opens, so ask_yes_no returns true.
  dialogs.answer_yes_no(true);
  // While the question box is open, pumping builds no approval window.
  dialogs.while_asking([&] {
    t.pump();
    EXPECT_TRUE(window_calls().empty());
  });
  EXPECT_TRUE(files::ask_yes_no(app(), "Move it?", "MIRVAL"));
  t.pump();
  // Once the box is answered, the next pump builds and shows the window as usual.
  EXPECT_EQ(window_calls(), opened());
  ASSERT_TRUE(approval_click(app(), "approve"));
  EXPECT_EQ(outcome_name(outcome.get()), "ApprovedOnce");
}

// The same for every modal dialog the program opens, a message box or a chooser: each runs a
// nested loop that goes on serving the service, and a step's approval that arrives meanwhile
// opens its window only once the dialog is closed; a page's question is refused meanwhile.
TEST_F(StepApprovalTest, TheWindowWaitsForAnyOpenModalDialogToClose) {
  auto& dialogs = t.platform().headless_dialogs();
  // A file under the authorized root, the target of the nested delete request below.
  mirval::testing::write_test_file(root + "/a.txt", "a");
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  // Three ways the program opens a modal dialog: the About box, the folder chooser and the
  // attachment chooser.
  const Case cases[] = {
      {"the About box", [&] { native::dispatch_app_action(app(), "main", "help.about"); }},
      {"the folder chooser", [&] { (void)files::fs_authorize_folder(app(), std::nullopt); }},
      {"the attachment chooser",
       [&] { native::dispatch_app_action(app(), "main", "file.open"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the recorder makes each case's window_calls start empty.
    recorder().clear();
    std::future<ApprovalOutcome> outcome;
    bool opened_inside = false;
    // Runs while the dialog is open: the step starts and waits, no window appears, and a page's
    // nested file approval is refused with QUESTION_OPEN.
    dialogs.while_open([&] {
      opened_inside = true;
      outcome = ask();
      until_waiting();
      t.pump();
      EXPECT_TRUE(window_calls().empty());
      EXPECT_TRUE(files::question_open(app()));
      auto nested = files::fs_request_approval(app(), "delete", root + "/a.txt", {}, {});
      ASSERT_FALSE(nested);
      EXPECT_EQ(nested.error().message, files::QUESTION_OPEN);
    });
    c.open();
    t.pump();
    // Proves that the callback ran inside the dialog, so outcome holds a real future.
    ASSERT_TRUE(opened_inside);
    EXPECT_EQ(window_calls(), opened());
    ASSERT_TRUE(approval_click(app(), "approve"));
    EXPECT_EQ(outcome_name(outcome.get()), "ApprovedOnce");
    // Lets the close queued by the click run before the next case starts.
    t.pump();
  }
}

TEST_F(StepApprovalTest, AStepDecidedWhileAQuestionBoxIsOpenOpensNoWindow) {
  auto& dialogs = t.platform().headless_dialogs();
  planner.set_announcement_reply(json_reply({{"n", 4}}));
  // The record already holds a refusal for number 4, so the first poll decides the step.
  planner.set_record(json{{"decision", {{"ok", false}, {"n", 4}}}});
  auto outcome = ask();
  until_waiting();
  dialogs.while_asking([&] {
    t.pump();
    // Inside the open box the poll at 3 s ends the step as Refused, with no click.
    t.clock().advance(seconds(3));
    EXPECT_EQ(outcome_name(outcome.get()), "Refused");
  });
  // No yes answer was queued in this test, and ask_yes_no returns false.
  EXPECT_FALSE(files::ask_yes_no(app(), "Move it?", "MIRVAL"));
  t.pump();
  // The window queued behind the box is never built, because the step had already ended.
  EXPECT_EQ(window_calls(), std::vector<std::string>{});
}

class ApprovalContextTest : public StepApprovalTest {
 protected:
  void SetUp() override {
    StepApprovalTest::SetUp();
    // A pt-BR locale shows that the language is passed on lowercased as "pt-br".
    t.platform().headless_locale().languages = std::vector<std::string>{"pt-BR"};
  }
  // value_or("failed") turns an error into the text "failed" in the dump, so an error cannot equal
  // an expected context.
  std::string context() { return dump_json(approval_context(app()).value_or("failed")); }
  // Writes the bytes to a local file and points ai_avatar at it. The context embeds that file as a
  // base64 PNG data URL.
  void set_avatar(std::string_view bytes) {
    const std::string path = t.local_file("ai_avatar.png");
    mirval::testing::write_test_file(path, bytes);
    remote()->ai_avatar.set(path);
  }
};

TEST_F(ApprovalContextTest, BeforeAnyApprovalHoldsTheNameLanguageAndAvatar) {
  // With no name set, the context names "MIRVAL" and has no avatar key.
  EXPECT_EQ(context(), R"({"ai_name":"MIRVAL","lang":"pt-br"})");
  remote()->ai_name.set("Ana");
  // RFC 4648 section 10 vectors, "foob" needing two padding characters.
  set_avatar("foob");
  EXPECT_EQ(context(), R"({"ai_avatar":"data:image/png;base64,Zm9vYg==","ai_name":"Ana",)"
                       R"("lang":"pt-br"})");
  // An avatar path whose file cannot be read gives no picture.
  remote()->ai_avatar.set(t.local_file("missing.png"));
  EXPECT_EQ(context(), R"({"ai_name":"Ana","lang":"pt-br"})");
}

TEST_F(ApprovalContextTest, ShowsTheStepWaitingAndStillTheLastOneAfterItEnded) {
  remote()->ai_name.set("Ana");
  // The length is given as 8, so all eight bytes reach the file.
  set_avatar(std::string("\x89PNG\r\n\x1a\n", 8));
  // The < and & characters in the paths show that the context passes them on as plain JSON text.
  auto outcome = ask(json{{"path", "/w/<a>.txt"}, {"dst", "/w/b & c.txt"}}, "move");
  until_waiting();
  // The args are flattened to "path" and "dst", next to action, say, name, avatar and language.
  const std::string want =
      R"({"action":"move","ai_avatar":"data:image/png;base64,iVBORw0KGgo=","ai_name":"Ana",)"
      R"("dst":"/w/b & c.txt","lang":"pt-br","path":"/w/<a>.txt","say":"Writing a"})";
  EXPECT_EQ(context(), want);
  ASSERT_TRUE(approval_click(app(), "approve"));
  (void)outcome.get();
  // The context still shows the last request after that step has ended.
  EXPECT_EQ(context(), want);

  // A path or destination that is not a string shows as "".
  auto second = ask(json{{"path", 5}}, "delete");
  until_waiting();
  EXPECT_EQ(context(), R"({"action":"delete","ai_avatar":"data:image/png;base64,iVBORw0KGgo=",)"
                       R"("ai_name":"Ana","dst":"","lang":"pt-br","path":"","say":"Writing a"})");
  ASSERT_TRUE(approval_click(app(), "refuse"));
  (void)second.get();
}

// The owner sees where the step acts: the paths resolved as the executor resolves them, with
// every character that could fake a line or reorder the text written as its code point.
TEST_F(ApprovalContextTest, ShowsTheResolvedPathsWithHidingCharactersMadeVisible) {
  ASSERT_TRUE(create_dirs(root + "/sub"));
  mirval::testing::write_test_file(root + "/report\u202Egnp.exe", "x");
  // The link points at root, so a path through it resolves to the real file under root.
  ASSERT_EQ(::symlink(root.c_str(), (folders.file("link")).c_str()), 0);
  struct Case {
    const char* name;
    std::string action;
    json args;
    std::string path;
    std::string dst;
  };
  // Each row pairs the args sent with the path and dst the context must show. "..", "." and the
  // link are resolved, and each hiding character is written as <U+XXXX>.
  const Case cases[] = {
      {"EditThroughDotDot",
       "edit",
       {{"path", root + "/sub/../report\u202Egnp.exe"}},
       root + "/report<U+202E>gnp.exe",
       ""},
      {"DeleteThroughALink",
       "delete",
       {{"path", folders.file("link") + "/report\u202Egnp.exe"}},
       root + "/report<U+202E>gnp.exe",
       ""},
      {"MoveToANewName",
       "move",
       {{"path", root + "/report\u202Egnp.exe"}, {"dst", root + "/sub/./new\u2028line\u0007"}},
       root + "/report<U+202E>gnp.exe",
       root + "/sub/new<U+2028>line<U+0007>"},
      {"CreateBelowAHiddenFolder",
       "create",
       {{"path", root + "/sub/../.bashrc\u2066"}},
       root + "/.bashrc<U+2066>",
       ""},
      // A path the executor will refuse is shown as sent, still made visible.
      {"OutsideTheFolders",
       "edit",
       {{"path", "/nowhere/\u202Ea\nb"}},
       "/nowhere/<U+202E>a<U+000A>b",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = ask(c.args, c.action);
    until_waiting();
    // A context error becomes null, so value() gives "?" and the row fails.
    const json shown = approval_context(app()).value_or(nullptr);
    EXPECT_EQ(shown.value("path", "?"), c.path);
    EXPECT_EQ(shown.value("dst", "?"), c.dst);
    // Each step is refused to end it before the next row starts.
    ASSERT_TRUE(approval_click(app(), "refuse"));
    (void)outcome.get();
  }
  // The service is told of the step as the planner sent it.
  ASSERT_EQ(planner.announcements().size(), std::size(cases));
  // The announcement keeps the unresolved path with the raw U+202E, exactly as sent.
  EXPECT_EQ(planner.announcements()[0]["args"], cases[0].args);
}

TEST(ApprovalSlot, HandsOverOneOutcomeAndTellsAClosedSlotFromATimeOut) {
  // The receiver's time-outs run on this clock, which only moves when advanced.
  VirtualClock clock;
  {
    auto [sender, receiver] = make_approval_slot();
    // The first send succeeds, and a wait returns Sent with that outcome.
    EXPECT_TRUE(sender.send(ApprovalOutcome::ApprovedForTask));
    auto got = receiver.wait(clock, seconds(1));
    EXPECT_EQ(got.status, ApprovalReceiver::Status::Sent);
    EXPECT_EQ(outcome_name(got.outcome), "ApprovedForTask");
    // A spent sender sends nothing more.
    EXPECT_FALSE(sender.send(ApprovalOutcome::Refused));
  }
  {
    auto [sender, receiver] = make_approval_slot();
    // With the sender still alive, a zero-second wait reports TimedOut.
    EXPECT_EQ(receiver.wait(clock, seconds(0)).status, ApprovalReceiver::Status::TimedOut);
    { ApprovalSender dropped = std::move(sender); }
    // Once the sender is destroyed, the wait reports Closed rather than TimedOut.
    EXPECT_EQ(receiver.wait(clock, seconds(1)).status, ApprovalReceiver::Status::Closed);
  }
  {
    auto [sender, receiver] = make_approval_slot();
    { ApprovalReceiver gone = std::move(receiver); }
    // With the receiver destroyed, a send fails.
    EXPECT_FALSE(sender.send(ApprovalOutcome::ApprovedOnce));
  }
}

}  // namespace
}  // namespace mirval::remote
