/*
 * Runs a scripted demo of the service on a TestService. It serves the chat web app's pages, a
 * sign-in, a sign-in pairing flow, and a chat that starts folder-tidying tasks. It also serves the
 * endpoints the desktop program calls while running those tasks. start builds the TestService,
 * makes a random per-run token and a DeviceAccount with it, and then registers every route.
 * Handlers capture this and guard shared state with m_mutex. A task is queued on the account, and
 * the program then fetches its planned steps one by one from /assistant/files-step and reports
 * progress and approvals. Everything is recorded in the task's log for tests to read.
 */
#include "demo/demo_service.h"

#include <random>
#include <set>
#include <utility>

#include "common/file_io.h"
#include "common/text.h"
#include "common/uuid.h"
#include "test_service/conversation_routes.h"

namespace mirval::demo {
namespace {

using test_service::RecordedRequest;
using test_service::Reply;

// Serializes the body and keeps Reply's default content type.
Reply json_reply(const json& body, int status = 200) { return Reply(status, dump_json(body)); }

Reply no_content() {
  // A 204 carries no body, so the default content type is cleared as well.
  Reply reply(204);
  reply.content_type.clear();
  return reply;
}

std::string text_member(const json& value, const char* key) {
  // Returns empty when the value is not an object, lacks the key or holds a non-string; callers
  // treat empty as missing.
  if (!value.is_object()) return {};
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json body_of(const RecordedRequest& request) {
  // A body that fails to parse becomes a null json, which the object checks downstream reject.
  auto parsed = parse_json(request.body);
  return parsed ? parsed.release_value() : json();
}

// `relative` below `root`, with one "/" between them.
std::string under(const std::string& root, const std::string& relative) {
  // For example, under("/home/u", "notes.txt") gives /home/u/notes.txt, and under("/home/u/", "a")
  // gives /home/u/a. An empty relative path gives the root itself, as the list step's "" path
  // does.
  if (relative.empty()) return root;
  if (!root.empty() && root.back() == '/') return root + relative;
  return root + "/" + relative;
}

// A fresh token for each run of the service.
std::string random_token() {
  std::random_device random;
  std::array<std::uint8_t, 16> bytes{};
  // Each byte is one random_device draw cast to 8 bits; format_uuid_v4 turns the 16 bytes into the
  // text after demo-.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return "demo-" + format_uuid_v4(bytes);
}

// The conversation the chat page shows; its menu works on the service's routes for it.
constexpr const char* CONVERSATION_ID = "demo-1";

}  // namespace

Result<std::unique_ptr<DemoService>> DemoService::start(std::string web_dir) {
  std::unique_ptr<DemoService> demo(new DemoService());
  demo->m_web_dir = std::move(web_dir);
  // Connections are kept as a production service keeps them (a web server's usual minute or so),
  // longer than a device's gap between requests, for the program, its web views and any peer
  // measured beside it.
  demo->m_service = TRY(test_service::TestService::start(
      {.idle = std::chrono::seconds(75), .requests = 1000, .open_connections = 64}));
  // The token must exist before the account is made with it and before any route compares an
  // Authorization header against it.
  demo->m_token = random_token();
  demo->m_account = std::make_unique<test_service::DeviceAccount>(*demo->m_service, demo->m_token);
  demo->m_account->set_profile({{"ai_name", "MIRVAL"}});
  // Routes are registered last because their handlers use m_account and m_token, which are set by
  // this point.
  demo->script_routes();
  return demo;
}

DemoService::~DemoService() {
  // The routes reach into this object: no request may run once its members are gone.
  if (m_service) m_service->stop();
}

// Both origins come from the same TestService under different host names, so the web app and the
// sign-in differ only by host.
std::string DemoService::web_origin() const { return m_service->origin("app.mirval.localhost"); }

std::string DemoService::signin_origin() const {
  return m_service->origin("signin.mirval.localhost");
}

// Reads the file on every request and forbids caching; a file that cannot be read answers 500 with
// the read error.
Reply DemoService::page(const std::string& file, const std::string& type) const {
  auto bytes = read_file(join_path(m_web_dir, file));
  if (!bytes) return Reply(500, bytes.error().message, "text/plain");
  Reply reply(200, bytes.release_value(), type);
  reply.headers = {{"Cache-Control", "no-store"}};
  return reply;
}

void DemoService::serve_page_at(const std::string& path) {
  // Every path passed in answers with the same chat.html.
  m_service->on("GET", path,
                [this](const RecordedRequest&) { return page("chat.html", "text/html"); });
}

void DemoService::script_routes() {
  auto& s = *m_service;
  for (const char* path : {"/", "/chat", "/chat/en/dashboard", "/chat/es/dashboard",
                           "/chat/pt/dashboard", "/chat/br/dashboard"})
    serve_page_at(path);
  s.on("GET", "/demo/chat.js",
       [this](const RecordedRequest&) { return page("chat.js", "text/javascript"); });
  s.on("GET", "/demo/chat.css",
       [this](const RecordedRequest&) { return page("chat.css", "text/css"); });
  s.on("GET", "/demo/provider",
       [this](const RecordedRequest&) { return page("provider.html", "text/html"); });
  // The start page probes this file before it goes on into the web app.
  s.on("GET", "/site.webmanifest",
       Reply(200, R"({"name":"MIRVAL demo","start_url":"/chat"})", "application/manifest+json"));

  // The web app's own sign-in, for the account's address only.
  s.on("POST", "/demo/sign-in", [this](const RecordedRequest& r) {
    // Only ACCOUNT_EMAIL signs in; any other address, or a body without one, gets 403.
    if (text_member(body_of(r), "email") != ACCOUNT_EMAIL)
      return json_reply({{"error", "unknown account"}}, 403);
    bool tour = false;
    {
      std::lock_guard lock(m_mutex);
      // std::exchange sets m_tour_started and yields its old value. So only the first sign-in with
      // the tour on starts the task, even if two sign-ins arrive together.
      tour = m_tour && !std::exchange(m_tour_started, true);
    }
    // say and start_task take m_mutex themselves, so they run only after the block above has
    // released it.
    if (tour) {
      say("assistant",
          "Welcome! I will tidy the folder you authorized; I ask before I change "
          "anything.");
      start_task("Tidy the authorized folder", tidy_plan());
    }
    // The reply carries the same per-run token that signed_in checks.
    return json_reply({{"token", m_token}});
  });

  s.on("POST", "/auth/pair", [this](const RecordedRequest& r) { return pair_start(r); });
  s.on("POST", "/demo/pair/complete", [this](const RecordedRequest&) {
    // Completes every pending pairing at once; no route completes a single code.
    complete_pairings();
    return json_reply({{"ok", true}});
  });

  s.on("POST", "/assistant/files-step", [this](const RecordedRequest& r) { return files_step(r); });
  s.on("POST", "/assistant/remote-task-step",
       [this](const RecordedRequest& r) { return step_report(r); });
  s.on("POST", "/assistant/remote-task-approval",
       [this](const RecordedRequest& r) { return announcement(r); });

  s.on("POST", "/demo/chat", [this](const RecordedRequest& r) { return chat(r); });
  s.on("GET", "/demo/transcript", [this](const RecordedRequest& r) {
    if (!signed_in(r)) return json_reply({{"error", "unauthorized"}}, 401);
    // transcript copies the messages under the lock.
    return json_reply({{"messages", transcript()}});
  });
  s.on("POST", "/demo/report", [this](const RecordedRequest& r) {
    json report = body_of(r);
    // Only object bodies are kept, and page_reports reads them back.
    if (!report.is_object()) return json_reply({{"error", "bad body"}}, 400);
    std::lock_guard lock(m_mutex);
    m_reports.push_back(std::move(report));
    return no_content();
  });

  s.on("GET", "/demo/config", [this](const RecordedRequest&) {
    std::lock_guard lock(m_mutex);
    return json_reply({{"auto_sign_in", m_auto_sign_in}});
  });

  // How many requests the desktop program's own client has made so far (the web view's carry
  // the engine's user agent), and on how many connections, each begun with one TLS handshake,
  // for the benchmark of what one device costs the service.
  s.on("GET", "/demo/requests", [this](const RecordedRequest&) {
    std::size_t desktop = 0;
    std::set<std::uint64_t> connections;
    for (const auto& request : m_service->requests()) {
      // Counts only requests whose User-Agent contains MirvalDesktop/, together with the distinct
      // connection ids among them.
      if (request.header("User-Agent").value_or("").find("MirvalDesktop/") == std::string::npos)
        continue;
      ++desktop;
      connections.insert(request.connection);
    }
    // The path is copied under the lock so the file append runs without holding it.
    std::string log_file;
    {
      std::lock_guard lock(m_mutex);
      log_file = m_traffic_log;
    }
    // The bench's script reads the counts at each call from here, since the caller keeps only
    // the request count of the reply.
    if (!log_file.empty())
      (void)append_log_line(log_file, "desktop_requests " + std::to_string(desktop) +
                                          " desktop_connections " +
                                          std::to_string(connections.size()) + "\n");
    // For example, three desktop requests on two connections give {"connections":2,"desktop":3}.
    return json_reply({{"connections", connections.size()}, {"desktop", desktop}});
  });

  s.on("GET", "/api/app/version", [this](const RecordedRequest&) {
    std::lock_guard lock(m_mutex);
    // Answers with the json that offer_update last stored.
    return json_reply(m_update);
  });

  // The conversation routes for CONVERSATION_ID come from the shared test-service code and are
  // given the web origin.
  test_service::serve_conversation(s, web_origin(), CONVERSATION_ID);
}

bool DemoService::signed_in(const RecordedRequest& request) const {
  // The comparison is exact: the header must be "Bearer " followed by the token.
  return request.header("Authorization") == "Bearer " + m_token;
}

void DemoService::say(std::string from, std::string text) {
  std::lock_guard lock(m_mutex);
  m_transcript.push_back({{"from", std::move(from)}, {"text", std::move(text)}});
}

json DemoService::transcript() const {
  std::lock_guard lock(m_mutex);
  return m_transcript;
}

std::vector<json> DemoService::page_reports() const {
  std::lock_guard lock(m_mutex);
  return m_reports;
}

void DemoService::set_tour(bool on) {
  std::lock_guard lock(m_mutex);
  m_tour = on;
}

void DemoService::log_traffic_to(std::string file) {
  std::lock_guard lock(m_mutex);
  m_traffic_log = std::move(file);
}

void DemoService::set_auto_sign_in(bool on) {
  std::lock_guard lock(m_mutex);
  m_auto_sign_in = on;
}

void DemoService::offer_update(json reply) {
  std::lock_guard lock(m_mutex);
  m_update = std::move(reply);
}

// ---- Sign-in pairing ------------------------------------------------------------------------

Reply DemoService::pair_start(const RecordedRequest& request) {
  // Any non-empty provider name is accepted.
  const std::string provider = text_member(body_of(request), "provider");
  if (provider.empty()) return json_reply({{"error", "bad provider"}}, 400);
  std::string code;
  {
    std::lock_guard lock(m_mutex);
    // Codes are numbered by the count of pairings so far, so the third request gets pair-3;
    // entries are only appended here.
    code = "pair-" + std::to_string(m_pairings.size() + 1);
    m_pairings.push_back({{"code", code}, {"provider", provider}});
  }
  // Each code gets its own poll route, registered outside the lock. It answers {} until
  // complete_pairings runs, then returns the dashboard URL and the token.
  m_service->on("GET", "/auth/pair/" + code, [this](const RecordedRequest&) {
    std::lock_guard lock(m_mutex);
    if (!m_pairings_complete) return json_reply(json::object());
    return json_reply({{"next", web_origin() + "/chat/en/dashboard"}, {"token", m_token}});
  });
  return json_reply({{"code", code}, {"url", "/demo/provider?code=" + code}});
}

std::vector<json> DemoService::pairings() const {
  std::lock_guard lock(m_mutex);
  return m_pairings;
}

void DemoService::complete_pairings() {
  std::lock_guard lock(m_mutex);
  m_pairings_complete = true;
}

// ---- Remote file tasks ----------------------------------------------------------------------

std::vector<PlannedStep> DemoService::tidy_plan() {
  // Six steps with relative paths, which files_step prefixes with the task's root. The edit, move
  // and delete steps need approval, set in the last field, while the others do not.
  return {
      {"list", {{"path", ""}}, "Looking at the folder.", false},
      {"read", {{"path", "notes.txt"}}, "Reading your notes.", false},
      {"edit",
       {{"content", "# Notes\n\n- Call the bank\n- Send the invoice\n"}, {"path", "notes.txt"}},
       "Giving the notes a heading and a list.",
       true},
      {"mkdir", {{"path", "archive"}}, "Making a folder for old files.", false},
      {"move",
       {{"dst", "archive/old-report.txt"}, {"path", "old-report.txt"}},
       "Moving the old report to the archive.",
       true},
      {"delete", {{"path", "scratch.txt"}}, "Deleting the empty scratch file.", true},
  };
}

std::string DemoService::start_task(const std::string& goal, std::vector<PlannedStep> plan) {
  std::string id;
  {
    std::lock_guard lock(m_mutex);
    // Ids run task-1, task-2 and so on, taken from m_task_seq, which is pre-incremented under the
    // lock.
    id = "task-" + std::to_string(++m_task_seq);
    m_tasks[id].plan = std::move(plan);
  }
  // The task's routes are registered before it is queued on the account, so they exist before the
  // task is handed out.
  script_task_routes(id);
  // The payload's lang is always en.
  m_account->queue_task({{"goal", goal}, {"id", id}, {"payload", {{"lang", "en"}}}});
  return id;
}

void DemoService::script_task_routes(const std::string& id) {
  m_service->on("GET", "/assistant/remote-task/" + id, [this, id](const RecordedRequest& r) {
    if (!signed_in(r)) return json_reply({{"error", "unauthorized"}}, 401);
    std::lock_guard lock(m_mutex);
    const Task& task = m_tasks[id];
    json record = {{"approve_all", task.log.approve_all}, {"id", id}};
    // decision is added to the record only when the task has one.
    if (task.decision) record["decision"] = *task.decision;
    return json_reply(record);
  });
  m_service->on("POST", "/api/remote-tasks/" + id + "/approval",
                [this, id](const RecordedRequest& r) {
                  if (!signed_in(r)) return json_reply({{"error", "unauthorized"}}, 401);
                  json answer = body_of(r);
                  std::lock_guard lock(m_mutex);
                  TaskLog& log = m_tasks[id].log;
                  // approve_all turns on only when both ok and all are true; every answer, object
                  // or not, is logged.
                  if (answer.is_object() && answer.value("ok", false) == true &&
                      answer.value("all", false) == true)
                    log.approve_all = true;
                  log.answers.push_back(std::move(answer));
                  return json_reply({{"ok", true}});
                });
}

TaskLog DemoService::task_log(const std::string& task_id) const {
  std::lock_guard lock(m_mutex);
  auto it = m_tasks.find(task_id);
  // An unknown id gives an empty log rather than an error.
  return it == m_tasks.end() ? TaskLog{} : it->second.log;
}

Reply DemoService::files_step(const RecordedRequest& request) {
  if (!signed_in(request)) return json_reply({{"error", "unauthorized"}}, 401);
  json body = body_of(request);
  const std::string id = text_member(body, "task_id");
  std::string root;
  // The first string in the body's root array is taken as the authorized folder; any other shape
  // leaves root empty.
  if (body.is_object() && body.contains("root") && body["root"].is_array() &&
      !body["root"].empty() && body["root"][0].is_string())
    root = body["root"][0].get<std::string>();

  std::lock_guard lock(m_mutex);
  auto it = m_tasks.find(id);
  if (it == m_tasks.end()) return json_reply({{"error", "no such task"}}, 404);
  Task& task = it->second;
  // Each request is logged, including the one that ends the task.
  task.log.step_requests.push_back(body);
  // An exhausted plan or a missing folder ends the task with a done action, and the summary says
  // which; a missing folder ends it even with steps left.
  if (task.next >= task.plan.size() || root.empty()) {
    const std::string summary =
        root.empty() ? "No folder is authorized on this PC." : "The folder is tidy.";
    return json_reply({{"action", "done"}, {"args", {{"summary", summary}}}, {"say", summary}});
  }
  // next advances under the lock, so two concurrent requests take different steps.
  const PlannedStep& step = task.plan[task.next++];
  json args = step.args;
  // For example, with root /home/u the move step's path becomes /home/u/old-report.txt and its dst
  // becomes /home/u/archive/old-report.txt.
  for (const char* key : {"path", "dst"}) {
    if (args.is_object() && args.contains(key) && args[key].is_string())
      args[key] = under(root, args[key].get<std::string>());
  }
  return json_reply({{"action", step.action},
                     {"args", std::move(args)},
                     {"needs_approval", step.needs_approval},
                     {"say", step.say}});
}

Reply DemoService::step_report(const RecordedRequest& request) {
  if (!signed_in(request)) return json_reply({{"error", "unauthorized"}}, 401);
  json body = body_of(request);
  const std::string id = text_member(body, "task_id");
  // A report with a done member is the final one and speaks its result; other reports speak their
  // say text.
  std::string words = body.is_object() && body.contains("done") ? text_member(body, "result")
                                                                : text_member(body, "say");
  {
    std::lock_guard lock(m_mutex);
    auto it = m_tasks.find(id);
    if (it == m_tasks.end()) return json_reply({{"error", "no such task"}}, 404);
    it->second.log.reports.push_back(std::move(body));
  }
  // say takes the lock itself, which is why it runs after the block above; empty words add nothing
  // to the transcript.
  if (!words.empty()) say("assistant", std::move(words));
  return json_reply({{"ok", true}});
}

Reply DemoService::announcement(const RecordedRequest& request) {
  if (!signed_in(request)) return json_reply({{"error", "unauthorized"}}, 401);
  json body = body_of(request);
  const std::string id = text_member(body, "task_id");
  std::lock_guard lock(m_mutex);
  auto it = m_tasks.find(id);
  if (it == m_tasks.end()) return json_reply({{"error", "no such task"}}, 404);
  // Each announcement gets the next number from m_approval_seq, a counter shared by all tasks.
  it->second.log.announcements.push_back(std::move(body));
  // No decision yet: the owner answers on the PC.
  return json_reply({{"n", ++m_approval_seq}});
}

// ---- The chat -------------------------------------------------------------------------------

Reply DemoService::chat(const RecordedRequest& request) {
  if (!signed_in(request)) return json_reply({{"error", "unauthorized"}}, 401);
  const std::string text = text_member(body_of(request), "text");
  if (text.empty()) return json_reply({{"error", "empty message"}}, 400);
  // The user's line is recorded before the answer, which keeps the transcript in order.
  say("user", text);
  std::string answer;
  // Any message containing "tidy" in any letter case starts a new task with the same plan, and the
  // reply names its id.
  if (ascii_lower(text).find("tidy") != std::string::npos) {
    const std::string id = start_task(text, tidy_plan());
    answer = "On it (" + id + "). I will ask you before I change, move or delete a file.";
  } else {
    answer = "I work in the folders you authorized on this PC. Ask me to tidy one.";
  }
  say("assistant", answer);
  return json_reply({{"reply", answer}});
}

}  // namespace mirval::demo
