// A remote step put to the owner in the real approval window: what the window shows of the step.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"
#include "test_service/device_account.h"
#include "test_service/task_planner.h"
#include "test_service/test_service.h"

namespace mirval::testing {
namespace {

using test_service::DeviceAccount;
using test_service::Reply;
using test_service::TaskPlanner;
using test_service::TestService;

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";
const std::string TOKEN = "gui-approval-token";

// Waits until the page of window `label` answers `body` with something other than `not_yet`,
// pausing in the main window's page between looks; the last answer.
std::string wait_for_answer(ProgramDriver& d, std::string_view label, std::string_view body,
                            std::string_view not_yet) {
  std::string answer;
  for (int i = 0; i < 600; ++i) {
    answer = d.call_js(label, body);
    if (answer != not_yet && answer.rfind("error: ", 0) != 0) return answer;
    d.call_js("main", "await new Promise(done => setTimeout(done, 50)); return true;");
  }
  return answer;
}

// The planner names the file through a detour and with a right-to-left override in its name,
// which would show "report.exe" read backwards as "exe.gnp" if it acted on the text.
TEST(GuiStepApproval, TheWindowShowsTheResolvedPathWithHidingCharactersMarked) {
  ::setenv("LANGUAGE", "en", 1);
  auto started = TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<TestService> service = started.release_value();
  const std::string origin = service->origin();
  DeviceAccount account(*service, TOKEN);
  TaskPlanner planner(*service, "t-gui");
  service->on("GET", "/home", Reply{200, "<!doctype html><title>Home</title>", "text/html"});

  std::string folder;
  ProgramService program{origin, service->ca_file()};
  program.before_start = [&](const std::string& home) {
    folder = *canonical_path(home) + "/Documents";
    ASSERT_TRUE(create_dirs(folder + "/sub"));
    ASSERT_TRUE(write_file(folder + "/report\u202Egnp.exe", "figures"));
    const std::string data = home + "/data/com.mirval.desktop";
    ASSERT_TRUE(create_dirs(data));
    ASSERT_TRUE(write_file(data + "/authorized_folders.json", dump_json(json::array({folder}))));
  };

  run_program({}, program, [&](ProgramDriver& d) {
    planner.queue_step(json{{"action", "delete"},
                            {"args", {{"path", folder + "/sub/../report\u202Egnp.exe"}}},
                            {"needs_approval", true},
                            {"say", "Removing the old report."}});
    planner.queue_step(json{{"action", "done"}});
    account.queue_task(json{{"id", "t-gui"}, {"goal", "Tidy up"}});

    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    d.call_js("main", "setTimeout(() => { location.href = " + js_string(origin + "/home") +
                          "; }, 0); return true;");
    ASSERT_TRUE(d.wait_for_page("main", origin + "/home"));
    EXPECT_EQ(d.call_js("main", "await window.__DESKTOP_IPC__.invoke('set_auth_token', {token: " +
                                    js_string(TOKEN) + "}); return true;"),
              "true");

    const std::string shown = wait_for_answer(
        d, "approval", "return document.getElementById('path').textContent;", "\"\"");
    EXPECT_EQ(shown, dump_json(json(folder + "/report<U+202E>gnp.exe")));
    EXPECT_EQ(d.call_js("approval", "return document.getElementById('verb').textContent;"),
              "\"DELETE (to Recycle Bin)\"");
    // The service was told of the step as the planner sent it.
    ASSERT_EQ(planner.announcements().size(), 1u);
    EXPECT_EQ(planner.announcements()[0]["args"]["path"], folder + "/sub/../report\u202Egnp.exe");

    d.call_js("approval", "document.getElementById('refuse').click(); return true;");
    ASSERT_TRUE(planner.wait_for_step_requests(2, std::chrono::seconds(60)));
    EXPECT_EQ(planner.step_requests()[1]["observation"]["error"], "refused_by_owner");
    EXPECT_TRUE(path_exists(folder + "/report\u202Egnp.exe"));
  });
}

}  // namespace
}  // namespace mirval::testing
