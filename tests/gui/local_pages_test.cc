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
#include "test_service/test_service.h"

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

// A string value as it stands, anything else as JSON text: reading a reply never throws, so a
// page that answers with the wrong type fails its case instead of ending the process.
std::string text_of(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The program's language and the engine's follow the environment: English for every case.
void use_english() {
  ::setenv("LANGUAGE", "en", 1);
  ::setenv("LANG", "C.UTF-8", 1);
}

// Replaces the start page of the main window with `page`, as a page of the local origin would.
bool open_in_main(ProgramDriver& d, std::string_view page) {
  if (!d.wait_for_page("main", page_url("index.html"))) return false;
  const std::string url = page_url(page);
  d.call_js("main",
            "setTimeout(() => { location.href = " + js_string(url) + "; }, 0); return true;");
  return d.wait_for_page("main", url);
}

// Waits, inside the page, until `condition` (a JavaScript expression) holds, then returns
// `result` (another expression) as JSON text, or "timeout".
std::string when(ProgramDriver& d, const std::string& condition, const std::string& result) {
  return d.call_js("main",
                   "for (let i = 0; i < 400; i++) {"
                   "  if (" +
                       condition + ") return " + result +
                       ";"
                       "  await new Promise((r) => setTimeout(r, 25));"
                       "} return 'timeout';");
}

// Calls `command` from the page's own document through the bridge the page uses, and returns
// how it settled: {"resolved": value} or {"rejected": text}.
json call_from_page(ProgramDriver& d, const std::string& command, const std::string& args_json) {
  return value_of(d.call_js("main", "try { const v = await window.__DESKTOP_IPC__.invoke(" +
                                        js_string(command) + ", " + args_json +
                                        "); return {resolved: v === undefined ? null : v}; }"
                                        " catch (e) { return {rejected: String(e)}; }"));
}

// The call reached the command router from this window and page: its reply is the command's
// own result or error, never the grant check's refusal.
void expect_routed(ProgramDriver& d, const std::string& command, const std::string& args_json) {
  const json outcome = call_from_page(d, command, args_json);
  ASSERT_TRUE(outcome.is_object()) << command << ": " << outcome.dump();
  if (outcome.contains("rejected")) {
    EXPECT_EQ(text_of(outcome["rejected"]).find("not allowed by ACL"), std::string::npos)
        << command << ": " << outcome.dump();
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
  std::vector<std::string> args = {"ffmpeg",    "-v",          "error",    "-y", "-f",
                                   "x11grab",   "-video_size", "1280x900", "-i", display,
                                   "-frames:v", "1",           file};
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

TEST(GuiLocalPages, StartPagePlaysItsIntroVideoFromThePageStore) {
  use_english();
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", page_url("index.html")));
    // The logo comes from the page store and the engine decodes it; the intro video, which the
    // engine's player cannot read at its local-origin address, plays from a blob of its bytes.
    const std::string playing =
        "(() => { const v = document.querySelector('#frame video');"
        "  return !!v && v.readyState >= 2 && v.currentTime > 0; })()";
    EXPECT_EQ(value_of(when(d, "document.getElementById('logo').complete && " + playing,
                            "(() => { const v = document.querySelector('#frame video');"
                            "  return [document.getElementById('start').textContent,"
                            "    document.getElementById('logo').naturalWidth,"
                            "    v.videoWidth, v.currentSrc.slice(0, 5),"
                            "    !!document.querySelector('#frame img')]; })()")),
              json::parse(R"(["Get started", 1536, 864, "blob:", false])"));
    save_screenshot(d, "index");
  });
}

TEST(GuiLocalPages, StartPageProbeLeadsIntoTheWebApp) {
  use_english();
  // The web app of the test service, trusted through the extra CA as the program is given it.
  auto started = test_service::TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  auto service = started.release_value();
  service->on("GET", "/site.webmanifest",
              test_service::Reply(200, "{}", "application/manifest+json"));
  service->on("GET", "/chat",
              test_service::Reply(200, "<!doctype html><title>web app</title>", "text/html"));
  const ProgramService config{service->origin(), service->ca_file()};
  run_program({}, config, [&service](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", page_url("index.html")));
    d.call_js("main", "document.getElementById('start').click(); return true;");
    // The first probe meets the service's certificate; once it verified against the extra CA,
    // the page's next try gets through and the start page gives way to the web app.
    ASSERT_TRUE(d.wait_for_page("main", service->origin() + "/chat"));
    EXPECT_EQ(value_of(d.call_js("main", "return [location.href, document.title];")),
              json::array({service->origin() + "/chat", "web app"}));
    EXPECT_FALSE(service->requests_to("/site.webmanifest").empty());
  });
}

TEST(GuiLocalPages, StartPageProbeThatFailsSaysSo) {
  use_english();
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", page_url("index.html")));
    // Nothing listens at the test's web-app origin: the probe fails and says so.
    d.call_js("main", "document.getElementById('start').click(); return true;");
    EXPECT_EQ(value_of(when(d, "document.getElementById('offline').textContent !== ''",
                            "[document.getElementById('offline').textContent, "
                            "localStorage.getItem('mirval_started')]")),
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
    // The page's commands pass the grant check in this window and reach the router.
    expect_routed(d, "approval_context", "{}");
    expect_routed(d, "approval_click", R"({"decision":"refuse"})");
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
    expect_routed(d, "update_context", "{}");
    expect_routed(d, "update_dismiss", "{}");
    // Go is sent once: the button stays disabled.
    d.call_js("main", "document.getElementById('go').click(); return true;");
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
    expect_routed(d, "limit_context", "{}");
    expect_routed(d, "limit_disconnect", R"({"kind":"device","id":null})");
    expect_routed(d, "limit_retry", "{}");
    // The retry button asks for the list again and draws the answer.
    d.call_js("main", "document.querySelector('.message button').click(); return true;");
    EXPECT_EQ(value_of(when(d, "document.querySelector('.message button')",
                            "document.querySelector('.message div').textContent")),
              json("Couldn't load the list."));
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
    const json shown = value_of(
        when(d, "document.querySelector('#activity div') && document.querySelector('#folders li')",
             "[document.getElementById('title').textContent,"
             " document.querySelector('#folders li').textContent,"
             " document.querySelector('#activity div').textContent]"));
    ASSERT_TRUE(shown.is_array() && shown.size() == 3) << shown.dump();
    EXPECT_EQ(shown[0], "Settings");
    EXPECT_EQ(shown[1], "No authorized folders. MIRVAL cannot access files.");
    const std::string entry = text_of(shown[2]);
    EXPECT_NE(entry.find(" · folder_add · /home/user/<b>Docs</b>"), std::string::npos) << entry;
    save_screenshot(d, "settings");
    expect_routed(d, "fs_list_folders", "{}");
  });
}

}  // namespace
}  // namespace mirval::testing
