// A remote file task of the assistant, planned by the service step by step, with the owner's
// answer given in the approval window on this PC.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

constexpr int APPROVAL_WIDTH = 460, APPROVAL_HEIGHT = 320;
// The approve button (accent blue), the first of the page's three, above approve-all: their
// middle line, and a point inside them clear of their labels.
constexpr int BUTTON_X = 230, BLANK_X = 60, APPROVE_Y = 186, ALL_Y = 234;

// The observation that the planner received with its `index`th step request.
json observation(const demo::TaskLog& log, std::size_t index) {
  return index < log.step_requests.size() ? log.step_requests[index].value("observation", json())
                                          : json();
}

class RemoteTask : public ::testing::Test {
 protected:
  // Signs the program in with a folder holding three files authorized.
  void SetUp() override {
    folder = run.seed_authorized_folder("Documents", {{"notes.txt", "call the bank\n"},
                                                      {"old-report.txt", "Q3 figures\n"},
                                                      {"scratch.txt", ""}});
    ASSERT_TRUE(run.start({"--goto", run.demo().web_origin() + "/chat"}));
    ASSERT_TRUE(run.sign_in());
  }

  // Waits until the approval window shows the step: its buttons take their places once the page
  // has the step's details.
  std::optional<ShownWindow> wait_for_approval() {
    auto window = run.wait_for_window(APPROVAL_WIDTH, APPROVAL_HEIGHT);
    if (!window) return std::nullopt;
    const bool shown = wait_until([&] {
      return ProgramRun::is_accent(
                 run.pixel(*window, APPROVAL_WIDTH, APPROVAL_HEIGHT, BLANK_X, APPROVE_Y)) &&
             !ProgramRun::is_accent(
                 run.pixel(*window, APPROVAL_WIDTH, APPROVAL_HEIGHT, BLANK_X, ALL_Y));
    });
    if (!shown) ADD_FAILURE() << "the approval page never showed its buttons";
    return window;
  }

  // Waits until the planner was asked for step `count` (counted from 1).
  bool wait_for_requests(const std::string& task, std::size_t count) {
    return wait_until([&] { return run.demo().task_log(task).step_requests.size() >= count; });
  }

  ProgramRun run;
  std::string folder;
};

TEST_F(RemoteTask, EditRunsAfterTheOwnerApprovesItInTheApprovalWindow) {
  const std::string content = "# Notes\n\n- Call the bank\n";
  const std::string task = run.demo().start_task(
      "Tidy my notes", {{"read", {{"path", "notes.txt"}}, "Reading your notes.", false},
                        {"edit",
                         {{"content", content}, {"path", "notes.txt"}},
                         "Giving the notes a heading.",
                         true}});

  // The web app lists the authorized folder through the bridge, as its sidebar shows it.
  EXPECT_TRUE(wait_until([&] {
    for (const auto& r : run.reports("listed")) {
      const json names = r.value("names", json::array());
      if (r.value("dir", "") == folder &&
          std::find(names.begin(), names.end(), json("notes.txt")) != names.end())
        return true;
    }
    return false;
  })) << "the page did not list the folder";

  auto window = wait_for_approval();
  ASSERT_TRUE(window) << "no approval window";
  // The read ran without asking, and its text reached the planner.
  EXPECT_EQ(observation(run.demo().task_log(task), 1),
            (json{{"action", "read"}, {"ok", true}, {"text", "call the bank\n"}}));
  // Nothing changes before the owner's answer.
  EXPECT_EQ(*read_file(folder + "/notes.txt"), "call the bank\n");

  // The pointer's arrival gives the window the keyboard, after which the page takes no approval
  // for a moment: the click comes once the button shows it takes one.
  run.point(*window, APPROVAL_WIDTH, APPROVAL_HEIGHT, BUTTON_X, APPROVE_Y);
  ASSERT_TRUE(wait_until([&] {
    return ProgramRun::is_active_accent(
        run.pixel(*window, APPROVAL_WIDTH, APPROVAL_HEIGHT, BLANK_X, APPROVE_Y));
  })) << "the approve button never took clicks";
  run.click(*window, APPROVAL_WIDTH, APPROVAL_HEIGHT, BUTTON_X, APPROVE_Y);
  ASSERT_TRUE(wait_for_requests(task, 3)) << "the task did not go on after the approval";
  const auto log = run.demo().task_log(task);
  ASSERT_EQ(log.announcements.size(), 1u);
  EXPECT_EQ(log.announcements[0].value("action", ""), "edit");
  ASSERT_EQ(log.answers.size(), 1u);
  EXPECT_EQ(log.answers[0], (json{{"all", false}, {"by", "device"}, {"n", 1}, {"ok", true}}));
  EXPECT_EQ(observation(log, 2), (json{{"action", "edit"}, {"ok", true}}));
  EXPECT_EQ(*read_file(folder + "/notes.txt"), content);
  // The old text was kept before the edit, in the task's own folder of copies.
  const std::string copies = run.data_dir() + "/file-history/" + task;
  EXPECT_TRUE(std::filesystem::is_directory(copies) && !std::filesystem::is_empty(copies))
      << copies;
  EXPECT_TRUE(run.wait_for_window_gone(APPROVAL_WIDTH, APPROVAL_HEIGHT));
  // The task's end reached the service.
  EXPECT_TRUE(wait_until([&] {
    for (const auto& r : run.demo().task_log(task).reports)
      if (r.value("done", false)) return true;
    return false;
  }));
}

TEST_F(RemoteTask, RefusedDeleteLeavesTheFileAndTellsThePlanner) {
  const std::string task = run.demo().start_task(
      "Clean up", {{"delete", {{"path", "scratch.txt"}}, "Deleting the scratch file.", true}});

  auto window = wait_for_approval();
  ASSERT_TRUE(window) << "no approval window";
  // Escape on the approval page refuses.
  run.press(*window, "Escape");
  ASSERT_TRUE(wait_for_requests(task, 2)) << "the task did not go on after the refusal";

  const auto log = run.demo().task_log(task);
  ASSERT_EQ(log.answers.size(), 1u);
  EXPECT_EQ(log.answers[0], (json{{"all", false}, {"by", "device"}, {"n", 1}, {"ok", false}}));
  EXPECT_EQ(observation(log, 1),
            (json{{"action", "delete"}, {"error", "refused_by_owner"}, {"ok", false}}));
  const json history = log.step_requests[1].value("history", json::array());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].value("ok", true), false);
  EXPECT_TRUE(std::filesystem::exists(folder + "/scratch.txt"));
  EXPECT_TRUE(run.wait_for_window_gone(APPROVAL_WIDTH, APPROVAL_HEIGHT));
}

}  // namespace
}  // namespace mirval::scenarios
