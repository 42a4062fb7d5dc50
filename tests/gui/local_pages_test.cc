// The six local pages in the real WebKitGTK windows, served by the page store, calling their
// commands through the real bridge. The approval, update and limit pages open in their own
// windows, as the service's side makes the program open them (the demo service plays it), and
// every call is held to what it did on the native side. Each case saves a screenshot of the
// screen to screenshots/<page>.png under the test's working folder.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "config/embedded_config.h"
#include "demo/demo_service.h"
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

// Waits, inside the page of window `label`, until `condition` (a JavaScript expression) holds,
// then returns `result` (another expression) as JSON text, or "timeout".
std::string when_in(ProgramDriver& d, std::string_view label, const std::string& condition,
                    const std::string& result) {
  return d.call_js(label,
                   "for (let i = 0; i < 400; i++) {"
                   "  if (" +
                       condition + ") return " + result +
                       ";"
                       "  await new Promise((r) => setTimeout(r, 25));"
                       "} return 'timeout';");
}

std::string when(ProgramDriver& d, const std::string& condition, const std::string& result) {
  return when_in(d, "main", condition, result);
}

// Calls `command` from the page of window `label` through the bridge the page uses, and
// returns how it settled: {"resolved": value} or {"rejected": text}.
json call_from(ProgramDriver& d, std::string_view label, const std::string& command,
               const std::string& args_json) {
  return value_of(d.call_js(label, "try { const v = await window.__DESKTOP_IPC__.invoke(" +
                                       js_string(command) + ", " + args_json +
                                       "); return {resolved: v === undefined ? null : v}; }"
                                       " catch (e) { return {rejected: String(e)}; }"));
}

json resolved(json value) { return json{{"resolved", std::move(value)}}; }

// A command that closes its own window may take the page with it before the page hears the
// answer (the driver then gets no value); an answer that arrives must be `want`. What the command
// did is checked apart.
void expect_answer_or_closed(const json& outcome, const json& want) {
  if (outcome.is_object()) {
    EXPECT_EQ(outcome, want);
  }
}

// True once `condition` holds, looking again every 100 ms for up to `seconds`.
bool eventually(const std::function<bool()>& condition, int seconds = 40) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (condition()) return true;
    ::usleep(100'000);
  }
  return condition();
}

// True once window `label` exists (or, with `open` false, is gone).
bool window_open(ProgramDriver& d, std::string_view label, bool open = true) {
  return eventually([&] { return (d.call_js(label, "return true;") == "true") == open; });
}

// The demo service for a case, with a plain web-app page at "/plain" that runs no script of its
// own, so that nothing but the test calls commands from the main window.
std::unique_ptr<demo::DemoService> start_demo() {
  auto started = demo::DemoService::start(MIRVAL_DEMO_WEB_DIR);
  EXPECT_TRUE(started) << started.error().message;
  if (!started) return nullptr;
  auto demo = started.release_value();
  demo->service().on(
      "GET", "/plain",
      test_service::Reply(200, "<!doctype html><title>web app</title>", "text/html"));
  return demo;
}

// Before the start: the folder "files" under the home holding `files`, stored as authorized.
std::function<void(const std::string&)> authorize_folder(std::map<std::string, std::string> files) {
  return [files = std::move(files)](const std::string& home) {
    const std::string folder = home + "/files";
    ::mkdir(folder.c_str(), 0755);
    for (const auto& [name, content] : files) std::ofstream(folder + "/" + name) << content;
    const std::string data = home + "/data/com.mirval.desktop";
    ::mkdir(data.c_str(), 0700);
    std::ofstream(data + "/authorized_folders.json") << "[\"" << folder << "\"]";
  };
}

// Before the start: the user's web browser is a script that writes each address it is given as
// a line of "opened-urls" in the home.
void install_browser(const std::string& home) {
  const std::string script = home + "/browser.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << home << "/opened-urls\n";
  ::chmod(script.c_str(), 0755);
  ::mkdir((home + "/data/applications").c_str(), 0755);
  std::ofstream(home + "/data/applications/test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << script
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(home + "/config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n"
         "x-scheme-handler/http=test-browser.desktop\n";
}

// Signs the program in from the web app in the main window, as the web app hands its session
// over; true once a heartbeat of this PC carried it.
bool sign_in(ProgramDriver& d, demo::DemoService& demo) {
  if (!d.wait_for_page("main", page_url("index.html"))) return false;
  const std::string plain = demo.web_origin() + "/plain";
  d.call_js("main",
            "setTimeout(() => { location.href = " + js_string(plain) + "; }, 0); return true;");
  if (!d.wait_for_page("main", plain)) return false;
  EXPECT_EQ(call_from(d, "main", "set_auth_token", "{token: " + js_string(demo.token()) + "}"),
            resolved(nullptr));
  return eventually([&] {
    for (const auto& r : demo.service().requests_to("/assistant/ext-presence"))
      if (r.header("Authorization") == "Bearer " + demo.token()) return true;
    return false;
  });
}

void save_screenshot(ProgramDriver& d, const std::string& name, std::string_view label = "main") {
  // Two animation frames: the page has painted what it shows.
  d.call_js(label,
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

// The web app's page frames each local page over the whole window, on a magenta page: a frame
// refused by its frame-ancestors stays empty, so the window shows the magenta through it, while
// a page that rendered paints its own background and text there.
TEST(GuiLocalPages, NoPageOfAnotherOriginCanFrameALocalPage) {
  use_english();
  auto started = test_service::TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  auto service = started.release_value();
  service->on("GET", "/framer",
              test_service::Reply(200,
                                  "<!doctype html><title>framer</title>"
                                  "<body style='margin:0;background:#ff00ff'></body>",
                                  "text/html"));
  const ProgramService config{service->origin(), service->ca_file()};
  run_program({}, config, [&service](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", page_url("index.html")));
    ASSERT_TRUE(go_to_page(d, "main", service->origin() + "/framer"));
    for (const char* page : {"index.html", "settings.html", "approval.html", "offline.html",
                             "update.html", "limit.html"}) {
      SCOPED_TRACE(page);
      d.call_js("main",
                "document.body.textContent = '';"
                "const f = document.createElement('iframe');"
                "f.setAttribute('style', 'position:fixed;inset:0;width:100vw;height:100vh;"
                "border:0;background:transparent');"
                "const loaded = new Promise(done => f.addEventListener('load', done, {once: true}));"
                "f.src = " + js_string(page_url(page)) + "; document.body.appendChild(f);"
                // A refused frame may never fire its load event.
                "await Promise.race([loaded, new Promise(done => setTimeout(done, 3000))]);"
                "await new Promise(done => setTimeout(done, 500)); return true;");
      const std::string picture = d.home() + "/framed.png";
      ASSERT_TRUE(d.save_picture("main", picture));
      GError* error = nullptr;
      GdkPixbuf* shown = gdk_pixbuf_new_from_file(picture.c_str(), &error);
      ASSERT_TRUE(shown) << (error ? error->message : "");
      // The lower half: below the title bar, wherever the page's text lies.
      const int width = gdk_pixbuf_get_width(shown), height = gdk_pixbuf_get_height(shown);
      const int stride = gdk_pixbuf_get_rowstride(shown), channels = gdk_pixbuf_get_n_channels(shown);
      const guchar* pixels = gdk_pixbuf_get_pixels(shown);
      long other = 0;
      // Inside the window's border.
      for (int y = height / 2; y < height - 12; y += 3) {
        for (int x = 12; x < width - 12; x += 3) {
          const guchar* p = pixels + y * stride + x * channels;
          if (!(p[0] == 255 && p[1] == 0 && p[2] == 255)) ++other;
        }
      }
      g_object_unref(shown);
      EXPECT_EQ(other, 0) << "pixels of the framed page showing";
    }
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

TEST(GuiLocalPages, ApprovalPageInItsWindowShowsTheStepAndSendsTheRefusal) {
  use_english();
  auto demo = start_demo();
  ASSERT_TRUE(demo);
  ProgramService service{demo->web_origin(), demo->ca_file(),
                         authorize_folder({{"scratch.txt", "keep me\n"}})};
  run_program({}, service, [&demo](ProgramDriver& d) {
    ASSERT_TRUE(sign_in(d, *demo));
    const std::string task = demo->start_task(
        "Clean up", {{"delete", {{"path", "scratch.txt"}}, "Deleting the scratch file.", true}});
    ASSERT_TRUE(window_open(d, "approval")) << "no approval window";
    ASSERT_TRUE(d.wait_for_page("approval", page_url("approval.html")));
    const std::string file = d.home() + "/files/scratch.txt";
    EXPECT_EQ(
        value_of(when_in(d, "approval", "document.getElementById('approve').textContent !== ''",
                         "[document.getElementById('title').textContent,"
                         " document.getElementById('approve').textContent]")),
        json::parse(R"(["MIRVAL wants to do this", "Approve"])"));
    save_screenshot(d, "approval", "approval");

    // The step waiting for the owner, as the runner recorded it.
    EXPECT_EQ(call_from(d, "approval", "approval_context", "{}"),
              resolved({{"action", "delete"},
                        {"ai_name", "MIRVAL"},
                        {"dst", ""},
                        {"lang", "en"},
                        {"path", file},
                        {"say", "Deleting the scratch file."}}));
    // The page's refusal reaches the waiting step: the service hears it, the file stays and the
    // window closes.
    expect_answer_or_closed(call_from(d, "approval", "approval_click", R"({"decision":"refuse"})"),
                            resolved(nullptr));
    EXPECT_TRUE(eventually([&] { return !demo->task_log(task).answers.empty(); }));
    const auto answers = demo->task_log(task).answers;
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value("ok", true), false);
    EXPECT_TRUE(window_open(d, "approval", false)) << "the approval window stayed";
    EXPECT_TRUE(path_exists(file));
    // The web app in the main window holds no grant of the approval page's commands.
    EXPECT_EQ(call_from(d, "main", "approval_context", "{}"),
              json({{"rejected", "Command approval_context not allowed by ACL"}}));
  });
}

// Runs the program against a demo service that offers an update whose package carries no
// signature, and `body` once the update window shows its page.
void with_update_window(const std::function<void(ProgramDriver&, demo::DemoService&,
                                                 const std::string& installer)>& body) {
  use_english();
  auto demo = start_demo();
  ASSERT_TRUE(demo);
  demo->service().on("GET", "/installer.deb",
                     test_service::Reply(200, "!<arch> not signed", "application/octet-stream"));
  demo->offer_update({{"latest_version", "9.0.0"},
                      {"mandatory", false},
                      {"update_available", true},
                      {"url", demo->web_origin() + "/installer.deb"}});
  const std::string installer = demo->web_origin() + "/installer.deb";
  ProgramService service{demo->web_origin(), demo->ca_file(), install_browser};
  run_program({}, service, [&](ProgramDriver& d) {
    // The program's own first check finds the update and opens its window.
    ASSERT_TRUE(window_open(d, "update")) << "no update window";
    ASSERT_TRUE(d.wait_for_page("update", page_url("update.html")));
    body(d, *demo, installer);
  });
}

TEST(GuiLocalPages, UpdatePageInItsWindowSendsAnUnsignedPackageToTheBrowser) {
  with_update_window([](ProgramDriver& d, demo::DemoService& demo, const std::string& installer) {
    EXPECT_EQ(value_of(when_in(d, "update", "document.getElementById('go').textContent !== ''",
                               "[document.getElementById('title').textContent,"
                               " document.getElementById('go').textContent,"
                               " document.getElementById('later').hidden]")),
              json::parse(R"(["Update available", "Update now", false])"));
    save_screenshot(d, "update", "update");

    const json context = call_from(d, "update", "update_context", "{}");
    ASSERT_TRUE(context.contains("resolved")) << context.dump();
    EXPECT_EQ(context["resolved"], json({{"current", config::app_identity().version},
                                         {"has_installer", true},
                                         {"lang", "en"},
                                         {"latest", "9.0.0"},
                                         {"mandatory", false},
                                         {"store", false},
                                         {"store_url", ""}}));

    // Go is sent once. The package has no signature beside it, so it is not installed: the
    // user goes to its address in the browser, and the window goes.
    d.call_js("update", "document.getElementById('go').click(); return true;");
    EXPECT_TRUE(eventually([&] {
      auto opened = read_file(d.home() + "/opened-urls");
      return opened && *opened == installer + "\n";
    })) << "update_install did not open the installer's address in the browser";
    EXPECT_EQ(demo.service().requests_to("/installer.deb.minisig").size(), 1u);
    EXPECT_TRUE(window_open(d, "update", false)) << "the update window stayed";
    EXPECT_FALSE(path_exists(d.home() + "/data/com.mirval.desktop/installer.deb"));
  });
}

TEST(GuiLocalPages, UpdatePageLaterSnoozesAndClosesTheWindow) {
  with_update_window([](ProgramDriver& d, demo::DemoService&, const std::string&) {
    const std::string snooze = d.home() + "/data/com.mirval.desktop/update_later";
    EXPECT_FALSE(path_exists(snooze));
    expect_answer_or_closed(call_from(d, "update", "update_dismiss", "{}"), resolved(nullptr));
    EXPECT_TRUE(window_open(d, "update", false)) << "the update window stayed";
    EXPECT_TRUE(path_exists(snooze));
  });
}

TEST(GuiLocalPages, LimitPageInItsWindowListsDisconnectsAndRetries) {
  use_english();
  auto demo = start_demo();
  ASSERT_TRUE(demo);
  auto& account = demo->account();
  account.set_limit(1, true);
  account.add_device({{"browser", "Firefox"},
                      {"device_id", "office-pc"},
                      {"last_seen", 1765000000},
                      {"name", "Office PC"}});
  run_program({}, ProgramService{demo->web_origin(), demo->ca_file()}, [&](ProgramDriver& d) {
    // The account's list cannot be had at first: the page offers to try again.
    demo->service().on("GET", "/api/devices", test_service::Reply(503, "{}", "application/json"));
    ASSERT_TRUE(sign_in(d, *demo));
    // The service refuses this PC over the limit: the program opens the limit window.
    ASSERT_TRUE(window_open(d, "limit")) << "no limit window";
    ASSERT_TRUE(d.wait_for_page("limit", page_url("limit.html")));
    EXPECT_EQ(value_of(when_in(d, "limit", "document.querySelector('.message button')",
                               "[document.querySelector('.message div').textContent,"
                               " document.querySelector('.message button').textContent]")),
              json::parse(R"(["Couldn't load the list.", "Try again"])"));
    // Once the service answers, the retry button asks for the list again and draws it.
    demo->service().on("GET", "/api/devices", [&account](const test_service::RecordedRequest&) {
      return test_service::Reply(200, account.device_list().dump(), "application/json");
    });
    d.call_js("limit", "document.querySelector('.message button').click(); return true;");
    EXPECT_EQ(
        value_of(when_in(d, "limit", "document.body.textContent.includes('Office PC')", "true")),
        json(true));
    save_screenshot(d, "limit", "limit");

    // The context holds the account's list as the service gave it.
    const json context = call_from(d, "limit", "limit_context", "{}");
    ASSERT_TRUE(context.contains("resolved")) << context.dump();
    EXPECT_EQ(context["resolved"].value("ok", false), true) << context.dump();
    EXPECT_EQ(context["resolved"].value("limit", 0), 1) << context.dump();
    const json devices = context["resolved"].value("devices", json::array());
    ASSERT_EQ(devices.size(), 1u) << context.dump();
    EXPECT_EQ(devices[0].value("name", ""), "Office PC");

    // Disconnecting the other PC removes it at the service.
    EXPECT_EQ(call_from(d, "limit", "limit_disconnect", R"({"kind":"device","id":"office-pc"})"),
              resolved(true));
    EXPECT_EQ(account.device_list()["devices"], json::array());
    // With room now, the retry announces this PC again, is let in and the window closes.
    const std::size_t heartbeats = demo->service().requests_to("/assistant/ext-presence").size();
    expect_answer_or_closed(call_from(d, "limit", "limit_retry", "{}"), resolved(true));
    EXPECT_TRUE(window_open(d, "limit", false)) << "the limit window stayed";
    EXPECT_GT(demo->service().requests_to("/assistant/ext-presence").size(), heartbeats);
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
    EXPECT_EQ(call_from(d, "main", "fs_list_folders", "{}"), resolved(json::array()));
  });
}

}  // namespace
}  // namespace mirval::testing
