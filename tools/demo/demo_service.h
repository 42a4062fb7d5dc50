#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "test_service/device_account.h"
#include "test_service/test_service.h"

namespace mirval::demo {

// One step of a task's plan. "path" and "dst" in `args` are relative to the first folder the
// device reports as authorized; the planner makes them absolute when it hands the step out.
struct PlannedStep {
  std::string action;
  json args = json::object();
  std::string say;
  bool needs_approval = false;
};

// What the service saw of one task: every files-step request (with its observation), every step
// and closing report, every approval announcement and every answer posted for it.
struct TaskLog {
  std::vector<json> step_requests;
  std::vector<json> reports;
  std::vector<json> announcements;
  std::vector<json> answers;
  bool approve_all = false;
};

// The demo stand-in for the service: the chat-like web app on the web-app origin (its page uses
// `window.mirDesktop`), the web app's own sign-in, the sign-in pairing, one account with its
// device presence and task poll, a planner that walks a remote file task step by step with
// approvals, the conversation endpoints and the version endpoint. It runs on a TestService of
// its own, so the program reaches it through MIRVAL_WEB_ORIGIN and MIRVAL_EXTRA_CA. Any thread.
class DemoService {
 public:
  // `web_dir` holds the page's files (chat.html, chat.js, chat.css, provider.html).
  static Result<std::unique_ptr<DemoService>> start(std::string web_dir);
  ~DemoService();
  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;

  test_service::TestService& service() { return *m_service; }
  test_service::DeviceAccount& account() { return *m_account; }
  // "https://app.mirval.localhost:<port>".
  std::string web_origin() const;
  // "https://signin.mirval.localhost:<port>".
  std::string signin_origin() const;
  const std::string& ca_file() const { return m_service->ca_file(); }
  // The session token of the account; the web app's sign-in and every pairing hand it out.
  const std::string& token() const { return m_token; }
  static constexpr const char* ACCOUNT_EMAIL = "demo@mirval.localhost";

  // Serves the chat page at `path` too (the service's pages are routed by exact path).
  void serve_page_at(const std::string& path);

  // Hands the device a task with this plan at its next poll; returns the task's id.
  std::string start_task(const std::string& goal, std::vector<PlannedStep> plan);
  // The plan the chat gives a request to tidy the folder: list, read, an edit and a delete
  // that need the owner's leave, a folder made and a move, then done.
  static std::vector<PlannedStep> tidy_plan();
  TaskLog task_log(const std::string& task_id) const;
  // Starts the tidy task once, at the first sign-in.
  void set_tour(bool on);
  // The page signs itself in as soon as it loads (for a demo nobody clicks through).
  void set_auto_sign_in(bool on);

  // Each GET /demo/requests also appends the desktop client's request and connection counts to
  // `file`, one line a call.
  void log_traffic_to(std::string file);

  // The pairings started so far ({"code", "provider"}), oldest first.
  std::vector<json> pairings() const;
  // Lets every started pairing answer with the token from now on.
  void complete_pairings();

  // GET /api/app/version answers `reply` from now on ({"update_available": false} before).
  void offer_update(json reply);
  // Whatever the page reported ({"kind", ...}), oldest first.
  std::vector<json> page_reports() const;
  // The chat's messages, oldest first: {"from": "user"|"assistant", "text"}.
  json transcript() const;

 private:
  DemoService() = default;
  void script_routes();
  test_service::Reply page(const std::string& file, const std::string& type) const;
  test_service::Reply files_step(const test_service::RecordedRequest& request);
  test_service::Reply step_report(const test_service::RecordedRequest& request);
  test_service::Reply announcement(const test_service::RecordedRequest& request);
  test_service::Reply chat(const test_service::RecordedRequest& request);
  test_service::Reply pair_start(const test_service::RecordedRequest& request);
  bool signed_in(const test_service::RecordedRequest& request) const;
  void say(std::string from, std::string text);
  // Scripts the routes whose path holds the task id; the mutex must not be held.
  void script_task_routes(const std::string& task_id);

  std::unique_ptr<test_service::TestService> m_service;
  std::unique_ptr<test_service::DeviceAccount> m_account;
  std::string m_web_dir;
  std::string m_token;

  mutable std::mutex m_mutex;
  struct Task {
    std::vector<PlannedStep> plan;
    std::size_t next = 0;
    TaskLog log;
    std::optional<json> decision;
  };
  std::map<std::string, Task> m_tasks;
  int m_task_seq = 0;
  std::int64_t m_approval_seq = 0;
  std::vector<json> m_pairings;
  bool m_pairings_complete = false;
  json m_update = {{"update_available", false}};
  std::vector<json> m_reports;
  json m_transcript = json::array();
  bool m_tour = false;
  bool m_auto_sign_in = false;
  bool m_tour_started = false;
  std::string m_traffic_log;
};

}  // namespace mirval::demo
