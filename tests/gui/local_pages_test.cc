// The six local pages in the real WebKitGTK window, served by the page store, calling their
// commands through the real bridge. Each case saves a screenshot of the screen to
// screenshots/<page>.png under the test's working folder.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"

extern char** environ;

namespace mirval::testing {
namespace {

std::string page_url(std::string_view page) {
  return platform::LocalOrigin::origin() + "/" + std::string(page);
}

json value_of(const std::string& text) {
  auto parsed = parse_json(text);
  return parsed ? parsed.release_value() : json(text);
}

// The program's language and the engine's follow the environment: English for every case.
void use_english() {
  ::setenv("LANGUAGE", "en_US", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
}

// Replaces the start page of the main window with `page`, as a page of the local origin would.
bool open_in_main(ProgramDriver& d, std::string_view page) {
  if (!d.wait_for_page("main", page_url("index.html"))) return false;
  const std::string url = page_url(page);
  d.call_js("main", "setTimeout(() => { location.href = " + js_string(url) + "; }, 0); return true;");
  return d.wait_for_page("main", url);
}

// Waits, inside the page, until `condition` (a JavaScript expression) holds, then returns
// `result` (another expression) as JSON text, or "timeout".
std::string when(ProgramDriver& d, const std::string& condition, const std::string& result) {
  return d.call_js("main", "for (let i = 0; i < 400; i++) {"
                           "  if (" + condition + ") return " + result + ";"
                           "  await new Promise((r) => setTimeout(r, 25));"
                           "} return 'timeout';");
}

// From now on, records every bridge call of the page with how it settled.
void record_calls(ProgramDriver& d) {
  d.call_js("main", R"(
    window.__seen = [];
    const ipc = window.__DESKTOP_IPC__;
    const invoke = ipc.invoke.bind(ipc);
    ipc.invoke = (command, args) => {
      const entry = { command, args };
      window.__seen.push(entry);
      const reply = invoke(command, args);
      reply.then((v) => { entry.resolved = v === undefined ? null : v; },
                 (e) => { entry.rejected = String(e && e.message !== undefined ? e.message : e); });
      return reply;
    };
    return true;)");
}

// The recorded calls once each has settled.
json settled_calls(ProgramDriver& d) {
  return value_of(when(d, "window.__seen.length > 0 && window.__seen.every((c) => 'resolved' in c || 'rejected' in c)",
                       "window.__seen"));
}

// A reply that reached the command router: the command's own result or error, never the
// grant check's refusal.
void expect_routed(const json& call) {
  ASSERT_TRUE(call.is_object()) << call.dump();
  if (call.contains("rejected")) {
    EXPECT_EQ(call["rejected"].get<std::string>().find("not allowed by ACL"), std::string::npos)
        << call.dump();
  }
}

void save_screenshot(ProgramDriver& d, const std::string& name) {
  // Two animation frames: the page has painted what it shows.
  d.call_js("main",
            "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
            "return true;");
  ::mkdir("screenshots", 0755);
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr);
  const std::string file = "screenshots/" + name + ".png";
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "x11grab",
                                    "-video_size", "1280x900", "-i", display,
                                    "-frames:v", "1", file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ffmpeg could not grab " << file;
  struct stat st {};
  EXPECT_TRUE(::stat(file.c_str(), &st) == 0 && st.st_size > 0) << file;
}

TEST(GuiLocalPages, StartPageShowsItsPicturesAndItsProbeReachesOut) {
  use_english();
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", page_url("index.html")));
    // The logo and the intro video come from the page store and the engine decodes them.
    EXPECT_EQ(value_of(when(d,
                            "document.getElementById('logo').complete &&"
                            " document.querySelector('#frame video')?.readyState >= 2",
                            "[document.getElementById('start').textContent,"
                            " document.getElementById('logo').naturalWidth,"
                            " document.querySelector('#frame video').videoWidth]")),
              json::parse(R"(["Get started", 1536, 864])"));
    save_screenshot(d, "index");
    // Nothing listens at the test's web-app origin: the probe fails and says so.
    d.call_js("main", "document.getElementById('start').click(); return true;");
    EXPECT_EQ(value_of(when(d, "document.getElementById('offline').textContent !== ''",
                            "[document.getElementById('offline').textContent, localStorage.getItem('mirval_started')]")),
              json::parse(R"(["No internet connection. Retrying…", "1"])"));
  });
}

TEST(GuiLocalPages, OfflinePageExplainsTheFailureInTheUsersLanguage) {
  use_english();
  run_program({}, [](ProgramDriver& d) {
    const std::string query = "offline.html?k=error&u=" + d.web_origin() + "%2Fchat";
    ASSERT_TRUE(open_in_main(d, query));
    EXPECT_EQ(value_of(when(d, "document.getElementById('title').textContent !== ''",
                            "[document.getElementById('title').textContent,"
                            " document.getElementById('retry').textContent]")),
              json::parse(R"(["This page couldn't open", "Try again"])"));
    save_screenshot(d, "offline");
  });
}

TEST(GuiLocalPages, ApprovalPageAsksItsContextAndSendsTheDecision) {
  use_english();
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(open_in_main(d, "approval.html"));
    // No approval is waiting: the page still shows its title and working buttons.
    EXPECT_EQ(value_of(when(d, "document.getElementById('approve').textContent !== ''",
                            "[document.getElementById('title').textContent,"
                            " document.getElementById('approve').textContent]")),
              json::parse(R"(["MIRVAL wants to do this", "Approve"])"));
    save_screenshot(d, "approval");
    record_calls(d);
    d.call_js("main", "document.getElementById('refuse').click(); return true;");
    const json calls = settled_calls(d);
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0]["command"], "approval_click");
    EXPECT_EQ(calls[0]["args"], json::parse(R"({"decision":"refuse"})"));
    expect_routed(calls[0]);
  });
}

TEST(GuiLocalPages, UpdatePageOffersTheUpdateAndSendsInstall) {
  use_english();
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(open_in_main(d, "update.html"));
    EXPECT_EQ(value_of(when(d, "document.getElementById('go').textContent !== ''",
                            "[document.getElementById('title').textContent,"
                            " document.getElementById('go').textContent,"
                            " document.getElementById('later').hidden]")),
              json::parse(R"(["Update available", "Update now", false])"));
    save_screenshot(d, "update");
    record_calls(d);
    d.call_js("main", "document.getElementById('go').click(); return true;");
    const json calls = settled_calls(d);
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0]["command"], "update_install");
    expect_routed(calls[0]);
    EXPECT_EQ(d.call_js("main", "return document.getElementById('go').disabled;"), "true");
  });
}

TEST(GuiLocalPages, LimitPageLoadsItsListAgainOnRetry) {
  use_english();
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(open_in_main(d, "limit.html"));
    // Signed out, the device list cannot be had: the page offers to try again.
    EXPECT_EQ(value_of(when(d, "document.querySelector('.message button')",
                            "[document.querySelector('.message div').textContent,"
                            " document.querySelector('.message button').textContent]")),
              json::parse(R"(["Couldn't load the list.", "Try again"])"));
    save_screenshot(d, "limit");
    record_calls(d);
    d.call_js("main", "document.querySelector('.message button').click(); return true;");
    const json calls = settled_calls(d);
    ASSERT_EQ(calls.size(), 1u) << calls.dump();
    EXPECT_EQ(calls[0]["command"], "limit_context");
    expect_routed(calls[0]);
  });
}

TEST(GuiLocalPages, SettingsPageShowsTheActivityLogThroughItsCommands) {
  use_english();
  run_program({}, [](ProgramDriver& d) {
    // A line of the activity log, which the page can only learn through fs_activity.
    const std::string log_dir = d.home() + "/data/com.mirval.desktop";
    ::mkdir(log_dir.c_str(), 0700);
    std::ofstream(log_dir + "/fs-activity.jsonl", std::ios::app)
        << R"({"action":"folder_add","detail":"/home/user/<b>Docs</b>","ok":true,"ts":1709647620})"
        << "\n";
    ASSERT_TRUE(open_in_main(d, "settings.html"));
    const json shown = value_of(when(
        d, "document.querySelector('#activity div') && document.querySelector('#folders li')",
        "[document.getElementById('title').textContent,"
        " document.querySelector('#folders li').textContent,"
        " document.querySelector('#activity div').textContent]"));
    ASSERT_TRUE(shown.is_array() && shown.size() == 3) << shown.dump();
    EXPECT_EQ(shown[0], "Settings");
    EXPECT_EQ(shown[1], "No authorized folders. MIRVAL cannot access files.");
    const std::string entry = shown[2].get<std::string>();
    EXPECT_NE(entry.find(" · folder_add · /home/user/<b>Docs</b>"), std::string::npos) << entry;
    save_screenshot(d, "settings");
  });
}

}  // namespace
}  // namespace mirval::testing
