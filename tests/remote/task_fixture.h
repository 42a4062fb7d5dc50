#pragma once

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "files/files_state.h"
#include "remote/remote_task.h"
#include "remote/step_approval.h"
#include "remote_fixture.h"
#include "test_service/task_planner.h"

namespace mirval::remote::testing {

using test_service::TaskPlanner;

inline const std::string TASK_TOKEN = jwt(R"({"sub":"u1"})");

// A scripted reply with a JSON body.
inline Reply json_reply(const json& body, int status = 200) {
  return Reply{status, dump_json(body)};
}

// One call of the executor as the runner made it.
struct FileCall {
  std::string task_id;
  std::string action;
  json args;
  bool operator==(const FileCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileCall& c) {
  return out << c.task_id << " " << c.action << " " << dump_json(c.args);
}

// A signed-in application with one authorized folder and a scripted planner for the task "t1".
// The executor is a stand-in that records each call and answers from `file_answer`; the owner's
// approvals are the real ones, against the planner's routes.
class TaskTest : public RemoteTest {
 protected:
  TaskTest() {
    const std::string path = folders.file("work");
    (void)create_dirs(path);
    root = *canonical_path(path);
  }

  void SetUp() override {
    RemoteTest::SetUp();
    app().state<files::FilesState>()->folders.set({root});
    hold(TASK_TOKEN);
  }

  // A step still waiting for the owner (a failed test) ends with the clock.
  ~TaskTest() override { t.clock().shut_down(); }

  TaskSteps steps() {
    return {[this](App&, std::string_view id, std::string_view action,
                   const json& args) -> Result<json> {
              std::lock_guard lock(m_calls_mutex);
              m_file_calls.push_back({std::string(id), std::string(action), args});
              return file_answer(action, args);
            },
            request_step_approval};
  }

  void run(const json& task) { run_remote_task_using(app(), task, steps()); }
  // Runs the task on a thread of its own, for steps that wait for the owner.
  std::future<void> run_async(json task) {
    return std::async(std::launch::async, [this, task] { run(task); });
  }
  // Waits (in real time) until the task waits on the clock.
  void until_waiting() { ASSERT_TRUE(t.clock().wait_for_waiters(1)) << "nothing waited"; }

  std::vector<FileCall> file_calls() {
    std::lock_guard lock(m_calls_mutex);
    return m_file_calls;
  }

  // The raw bodies the service got on `path`.
  std::vector<std::string> bodies_to(std::string_view path) {
    std::vector<std::string> out;
    for (const auto& r : service->requests_to(path)) out.push_back(r.body);
    return out;
  }

  std::function<Result<json>(std::string_view, const json&)> file_answer =
      [](std::string_view, const json&) -> Result<json> {
    return json{{"done", 1}};
  };
  mirval::testing::TempDir folders;
  std::string root;
  TaskPlanner planner{*service, "t1"};

 private:
  std::mutex m_calls_mutex;
  std::vector<FileCall> m_file_calls;
};

}  // namespace mirval::remote::testing
