#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "test_service/test_service.h"

namespace mirval::test_service {

// The service's side of one remote task, played by a scripted planner on a TestService:
//   POST /assistant/files-step             the next queued step, in order; 503 once none is left
//   POST /assistant/remote-task-step       step and closing reports; {} (or the scripted reply)
//   GET  /assistant/remote-task/<id>       the task record; {} until set
//   POST /assistant/remote-task-approval   announcements; {"n": <count so far>} until scripted
//   POST /api/remote-tasks/<id>/approval   the device's answers; {} until scripted
// Routes match the decoded path, so `task_id` is given as the program sends it before encoding.
// Every request body is kept as parsed JSON (null when it is not JSON). Any thread.
class TaskPlanner {
 public:
  // Scripts the routes on `service`, which must outlive the planner's last request.
  TaskPlanner(TestService& service, std::string task_id);
  TaskPlanner(const TaskPlanner&) = delete;
  TaskPlanner& operator=(const TaskPlanner&) = delete;

  // One files-step answer: a reply object, or a whole scripted reply (status, raw bytes, drop).
  void queue_step(json step);
  void queue_step(Reply reply);
  // `count` copies of `step`.
  void queue_steps(const json& step, std::size_t count);

  void set_record(json record);
  void set_record(Reply reply);
  void set_announcement_reply(Reply reply);
  void set_answer_reply(Reply reply);
  void set_report_reply(Reply reply);

  std::string record_path() const;
  std::string answer_path() const;

  // The bodies each route received, oldest first.
  std::vector<json> step_requests() const;
  std::vector<json> reports() const;
  std::vector<json> announcements() const;
  std::vector<json> answers() const;
  std::size_t record_reads() const;

  // Waits in real time, up to `limit`, until the task record was read `count` times in all.
  bool wait_for_record_reads(std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Likewise for step requests and for announcements.
  bool wait_for_step_requests(std::size_t count,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool wait_for_announcements(std::size_t count,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  // Keeps the body in `into`, wakes the waiters, and answers `reply`.
  Reply keep(std::vector<json>& into, const RecordedRequest& request, Reply reply);
  bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) const;

  const std::string m_task_id;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::deque<Reply> m_steps;
  Reply m_record{200, "{}"};
  std::optional<Reply> m_announcement_reply;
  Reply m_answer_reply{200, "{}"};
  Reply m_report_reply{200, "{}"};
  std::vector<json> m_step_requests;
  std::vector<json> m_reports;
  std::vector<json> m_announcements;
  std::vector<json> m_answers;
  std::size_t m_record_reads = 0;
};

}  // namespace mirval::test_service
