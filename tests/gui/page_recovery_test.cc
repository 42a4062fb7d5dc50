// Web processes of the program's windows that die, killed from outside, and pages that hang.

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "gui/program_driver.h"
#include "gui/web_processes.h"
#include "platform/local_origin.h"
#include "test_service/device_account.h"
#include "test_service/task_planner.h"
#include "test_service/test_service.h"

#include <webkit2/webkit2.h>

namespace mirval::testing {
namespace {

using namespace std::chrono_literals;
using test_service::DeviceAccount;
using test_service::Reply;
using test_service::TaskPlanner;
using test_service::TestService;

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";
const std::string TOKEN = "gui-recovery-token";

// Ends every web process of the program with `signal`; how many it ended.
int end_web_processes(int signal) {
  int ended = 0;
  for (const int pid : web_processes()) ended += ::kill(pid, signal) == 0;
  return ended;
}

// Waits until the page of window `label` answers `body` with `want`.
bool wait_for_js(ProgramDriver& d, std::string_view label, std::string_view body,
                 std::string_view want, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (d.call_js(label, body) == want) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

struct Ending {
  const char* name;
  int signal;
};

class GuiPageRecovery : public ::testing::TestWithParam<Ending> {};

// The main window's page comes back by itself, as a fresh document at the same address.
TEST_P(GuiPageRecovery, TheMainWindowsPageComesBack) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_EQ(d.call_js("main", "window.__before = 1; return true;"), "true");
    ASSERT_GT(end_web_processes(GetParam().signal), 0);
    EXPECT_TRUE(wait_for_js(d, "main", "return [location.href, window.__before === undefined];",
                            dump_json(json::array({START_PAGE, true}))));
  });
}

INSTANTIATE_TEST_SUITE_P(Endings, GuiPageRecovery,
                         ::testing::Values(Ending{"Killed", SIGKILL}, Ending{"Aborted", SIGABRT}),
                         [](const auto& info) { return std::string(info.param.name); });

// The approval window's web process dies while its step waits: the page loads again, asks for
// its step again, and the owner's approval from it still reaches the step.
TEST(GuiPageRecoveryApproval, TheApprovalStillAnswersTheStepAfterItsPageDied) {
  ::setenv("LANGUAGE", "en", 1);
  auto started = TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<TestService> service = started.release_value();
  const std::string origin = service->origin();
  DeviceAccount account(*service, TOKEN);
  TaskPlanner planner(*service, "t-recover");
  service->on("GET", "/home", Reply{200, "<!doctype html><title>Home</title>", "text/html"});

  std::string folder;
  ProgramService program{origin, service->ca_file()};
  program.before_start = [&](const std::string& home) {
    folder = *canonical_path(home) + "/Documents";
    ASSERT_TRUE(create_dirs(folder));
    ASSERT_TRUE(write_file(folder + "/old.txt", "old"));
    const std::string data = home + "/data/com.mirval.desktop";
    ASSERT_TRUE(create_dirs(data));
    ASSERT_TRUE(write_file(data + "/authorized_folders.json", dump_json(json::array({folder}))));
  };

  run_program({}, program, [&](ProgramDriver& d) {
    planner.queue_step(json{{"action", "delete"},
                            {"args", {{"path", folder + "/old.txt"}}},
                            {"needs_approval", true},
                            {"say", "Removing the old file."}});
    planner.queue_step(json{{"action", "done"}});
    account.queue_task(json{{"id", "t-recover"}, {"goal", "Tidy up"}});

    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    d.call_js("main", "setTimeout(() => { location.href = " + js_string(origin + "/home") +
                          "; }, 0); return true;");
    ASSERT_TRUE(d.wait_for_page("main", origin + "/home"));
    d.call_js("main", "await window.__DESKTOP_IPC__.invoke('set_auth_token', {token: " +
                          js_string(TOKEN) + "}); return true;");

    const std::string path_shown = "return document.getElementById('path').textContent;";
    const std::string want_path = dump_json(json(folder + "/old.txt"));
    ASSERT_TRUE(wait_for_js(d, "approval", path_shown, want_path, 60s));
    ASSERT_EQ(d.call_js("approval", "window.__before = 1; return true;"), "true");
    ASSERT_GT(end_web_processes(SIGKILL), 0);
    ASSERT_TRUE(wait_for_js(d, "approval",
                            "return window.__before === undefined && "
                            "document.getElementById('path').textContent;",
                            want_path));
    // The reloaded question takes no approval until its buttons are drawn as active.
    ASSERT_TRUE(wait_for_js(d, "approval",
                            "return !document.getElementById('approve').hasAttribute("
                            "'aria-disabled');",
                            "true"));
    d.call_js("approval", "document.getElementById('approve').click(); return true;");
    ASSERT_TRUE(planner.wait_for_step_requests(2, std::chrono::seconds(60)));
    EXPECT_FALSE(path_exists(folder + "/old.txt"));
  });
}

// A page spinning in its script: the owner is asked within 15 s whether to wait or reload it.
TEST(GuiPageHang, APageInALoopGetsTheQuestion) {
  ::setenv("LANGUAGE", "en", 1);
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    d.call_js("main", "setTimeout(() => { for (;;) {} }, 0); return true;");
    const auto began = std::chrono::steady_clock::now();
    // Input the page cannot take is how the engine learns that it does not answer.
    d.press_keys("main", "a");
    std::string asked;
    while (asked.empty() && std::chrono::steady_clock::now() - began < 15s) {
      for (const std::string& text : d.shown_questions()) asked += text;
      if (asked.empty()) std::this_thread::sleep_for(200ms);
    }
    EXPECT_NE(asked.find("not responding"), std::string::npos) << asked;
  });
}

// A page that does not answer still reloads from the keyboard: the window takes Ctrl+R.
TEST(GuiPageHang, CtrlRReloadsAPageThatDoesNotAnswer) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    d.call_js("main", "setTimeout(() => { for (;;) {} }, 0); return true;");
    d.press_keys("main", "a");
    bool stuck = false;
    const auto began = std::chrono::steady_clock::now();
    while (!stuck && std::chrono::steady_clock::now() - began < 10s) {
      d.with_web_view("main", [&](WebKitWebView* view) {
        stuck = !webkit_web_view_get_is_web_process_responsive(view);
      });
      if (!stuck) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(stuck);
    d.press_keys("main", "ctrl+r");
    EXPECT_TRUE(wait_for_js(d, "main", "return location.href;", dump_json(json(START_PAGE))));
  });
}

}  // namespace
}  // namespace mirval::testing
