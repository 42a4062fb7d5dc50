/*
 * Plays one remote task's planner on a TestService. The constructor scripts five routes; each POST
 * responder reads its scripted reply under m_mutex, releases it, then keep stores the parsed body
 * and wakes m_changed, while the record route counts its reads and wakes it too. Tests fill the
 * step queue and set replies before or during a run, read back the kept bodies, and block in the
 * wait_for_ methods, whose predicates are checked under the same mutex. Steps leave the queue
 * oldest first.
 */
#include "test_service/task_planner.h"

#include <optional>

namespace mirval::test_service {

TaskPlanner::TaskPlanner(TestService& service, std::string task_id)
    : m_task_id(std::move(task_id)) {
  service.on("POST", "/assistant/files-step", [this](const RecordedRequest& request) {
    // The lock is released before keep, which takes the same mutex again.
    std::unique_lock lock(m_mutex);
    // A request with no queued step left gets 503 with body "{}".
    Reply next{503, "{}"};
    if (!m_steps.empty()) {
      next = m_steps.front();
      m_steps.pop_front();
    }
    lock.unlock();
    return keep(m_step_requests, request, next);
  });
  service.on("POST", "/assistant/remote-task-step", [this](const RecordedRequest& request) {
    std::unique_lock lock(m_mutex);
    Reply reply = m_report_reply;
    lock.unlock();
    return keep(m_reports, request, reply);
  });
  service.on("GET", record_path(), [this](const RecordedRequest&) {
    Reply reply;
    {
      std::lock_guard lock(m_mutex);
      ++m_record_reads;
      reply = m_record;
    }
    // Notified after the lock is released; each waiter checks its predicate again under the lock.
    m_changed.notify_all();
    return reply;
  });
  service.on("POST", "/assistant/remote-task-approval", [this](const RecordedRequest& request) {
    std::unique_lock lock(m_mutex);
    // The size does not yet include this announcement, so with two kept the third gets {"n": 3}; a
    // scripted reply set by set_announcement_reply wins over it.
    Reply reply{200, dump_json(json{{"n", m_announcements.size() + 1}})};
    if (m_announcement_reply) reply = *m_announcement_reply;
    lock.unlock();
    return keep(m_announcements, request, reply);
  });
  service.on("POST", answer_path(), [this](const RecordedRequest& request) {
    std::unique_lock lock(m_mutex);
    Reply reply = m_answer_reply;
    lock.unlock();
    return keep(m_answers, request, reply);
  });
}

Reply TaskPlanner::keep(std::vector<json>& into, const RecordedRequest& request, Reply reply) {
  {
    std::lock_guard lock(m_mutex);
    // A body that does not parse as JSON is kept as null, so each request still adds one entry.
    into.push_back(parse_json(request.body).value_or(nullptr));
  }
  m_changed.notify_all();
  return reply;
}

// Wraps the object as a 200 reply carrying its JSON text.
void TaskPlanner::queue_step(json step) { queue_step(Reply{200, dump_json(step)}); }

void TaskPlanner::queue_step(Reply reply) {
  std::lock_guard lock(m_mutex);
  m_steps.push_back(std::move(reply));
}

// A count of 0 queues nothing.
void TaskPlanner::queue_steps(const json& step, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) queue_step(step);
}

void TaskPlanner::set_record(json record) { set_record(Reply{200, dump_json(record)}); }

void TaskPlanner::set_record(Reply reply) {
  std::lock_guard lock(m_mutex);
  m_record = std::move(reply);
}

void TaskPlanner::set_announcement_reply(Reply reply) {
  std::lock_guard lock(m_mutex);
  m_announcement_reply = std::move(reply);
}

void TaskPlanner::set_answer_reply(Reply reply) {
  std::lock_guard lock(m_mutex);
  m_answer_reply = std::move(reply);
}

void TaskPlanner::set_report_reply(Reply reply) {
  std::lock_guard lock(m_mutex);
  m_report_reply = std::move(reply);
}

std::string TaskPlanner::record_path() const { return "/assistant/remote-task/" + m_task_id; }

std::string TaskPlanner::answer_path() const {
  return "/api/remote-tasks/" + m_task_id + "/approval";
}

std::vector<json> TaskPlanner::step_requests() const {
  std::lock_guard lock(m_mutex);
  return m_step_requests;
}

std::vector<json> TaskPlanner::reports() const {
  std::lock_guard lock(m_mutex);
  return m_reports;
}

std::vector<json> TaskPlanner::announcements() const {
  std::lock_guard lock(m_mutex);
  return m_announcements;
}

std::vector<json> TaskPlanner::answers() const {
  std::lock_guard lock(m_mutex);
  return m_answers;
}

std::size_t TaskPlanner::record_reads() const {
  std::lock_guard lock(m_mutex);
  return m_record_reads;
}

// Returns the predicate's last value: true as soon as it holds, false if `limit` passes first. The
// predicate runs with m_mutex held, which is why the lambdas below read the fields directly.
bool TaskPlanner::wait_until(std::chrono::milliseconds limit,
                             const std::function<bool()>& done) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, limit, done);
}

bool TaskPlanner::wait_for_record_reads(std::size_t count, std::chrono::milliseconds limit) const {
  // Counts reads since the planner was made, not since this call: after 2 reads, a count of 3
  // waits for one more.
  return wait_until(limit, [&] { return m_record_reads >= count; });
}

bool TaskPlanner::wait_for_step_requests(std::size_t count, std::chrono::milliseconds limit) const {
  return wait_until(limit, [&] { return m_step_requests.size() >= count; });
}

bool TaskPlanner::wait_for_announcements(std::size_t count, std::chrono::milliseconds limit) const {
  return wait_until(limit, [&] { return m_announcements.size() >= count; });
}

}  // namespace mirval::test_service
