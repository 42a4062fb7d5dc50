// The program in real windows: GTK 3 and WebKitGTK under Xvfb, started as the program starts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/json.h"
#include "config/page_store.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"
#include "platform/opener.h"
#include "platform/platform.h"

namespace mirval::testing {
namespace {

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";

// The settled value of a call_js, parsed, so that member order does not matter.
json value_of(const std::string& text) {
  auto parsed = parse_json(text);
  return parsed ? parsed.release_value() : json(text);
}

// Calls a command from the page through the bridge; {ok, value} or {ok: false, error}.
std::string invoke_from_page(const std::string& command, const std::string& args_json) {
  return "try { return {ok: true, value: await window.__DESKTOP_IPC__.invoke(" +
         js_string(command) + ", " + args_json +
         ")}; }"
         " catch (e) { return {ok: false, error: e}; }";
}

TEST(GuiProgram, MainWindowOpensOnTheStartPageFromThePageStore) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    EXPECT_EQ(d.call_js("main", "return location.href;"), dump_json(json(START_PAGE)));
    // The document's bytes are the page store's start page, served by the local origin.
    const auto stored = config::serve_local_path("/index.html");
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(d.call_js("main", "const r = await fetch(location.href); return await r.text();"),
              dump_json(json(stored.body)));
    EXPECT_EQ(d.call_js("main", "return typeof window.__DESKTOP_IPC__.invoke;"), "\"function\"");
  });
}

TEST(GuiProgram, PageCallsCommandThroughTheBridgeAndGetsItsAnswer) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    // A fresh install has no authorized folder.
    EXPECT_EQ(value_of(d.call_js("main", invoke_from_page("fs_list_folders", "{}"))),
              json::parse(R"({"ok":true,"value":[]})"));
    // A command's own error rejects with its text.
    EXPECT_EQ(value_of(d.call_js("main", invoke_from_page("fs_list", "{}"))),
              json::parse(R"({"ok":false,"error":"invalid args `dir` for command `fs_list`: )"
                          R"(command fs_list missing required key dir"})"));
  });
}

// A message larger than any command takes is refused with an error before it is read, and the
// bridge answers the next call as before.
TEST(GuiProgram, AHundredMegabyteMessageGetsAnErrorReply) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    EXPECT_EQ(value_of(d.call_js(
                  "main", invoke_from_page("fs_edit",
                                           "{path: '/tmp/edited.txt', token: '',"
                                           " content: 'a'.repeat(100 * 1024 * 1024)}"))),
              json::parse(R"({"ok":false,"error":"bridge message too large"})"));
    EXPECT_EQ(value_of(d.call_js("main", invoke_from_page("fs_list_folders", "{}"))),
              json::parse(R"({"ok":true,"value":[]})"));
  });
}

TEST(GuiProgram, RefusedCommandRejectsWithTheAclText) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    // A command no group grants: the page is told so, and nothing runs.
    EXPECT_EQ(value_of(d.call_js("main",
                                 invoke_from_page("native_notify", R"({"title":"x","body":"y"})"))),
              json::parse(R"({"ok":false,"error":"Command native_notify not allowed by ACL"})"));
  });
}

TEST(GuiProgram, SecondStartHandsOverItsGotoUrl) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::string target = d.web_origin() + "/chat/7?tab=2";
    // The second launch hands its command line to this one and ends at once with 0.
    EXPECT_EQ(d.launch_again({"--goto", target}), 0);
    EXPECT_TRUE(d.wait_for_load_start("main", target));
  });
}

TEST(GuiProgram, AddressOutsideTheAppLeavesTheWindowOnItsPage) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::string outside = "https://outside.invalid/page";
    d.call_js("main", "setTimeout(() => { location.href = " + js_string(outside) + "; }, 0);");
    ASSERT_TRUE(d.wait_for_load_start("main", outside));
    ASSERT_TRUE(d.wait_for_load_end("main", outside));
    // Handed to the desktop, not loaded and not shown as a failure.
    EXPECT_EQ(d.call_js("main", "return location.href;"), dump_json(json(START_PAGE)));
  });
}

// The desktop's default browser, as the program would hand it addresses.
class RecordingOpener final : public platform::Opener {
 public:
  Result<void> open_url(std::string_view url) override {
    std::lock_guard lock(m_mutex);
    m_opened.emplace_back(url);
    return {};
  }
  Result<void> open_path(std::string_view path) override { return open_url(path); }
  std::vector<std::string> opened() {
    std::lock_guard lock(m_mutex);
    return m_opened;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_opened;
};

// A TCP port on loopback that takes connections and never answers.
struct SilentServer {
  SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 16);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd); }
  int fd = -1;
  int port = 0;
};

// An outside link left for another page before its server answered opens nothing: only a load
// the policy itself blocks goes to the browser.
TEST(GuiProgram, OutsideLinkLeftBeforeItsServerAnswersOpensNothing) {
  auto opener = std::make_shared<RecordingOpener>();
  ProgramService service;
  service.adjust_platform = [opener](platform::Platform& platform) {
    struct Shared final : platform::Opener {
      std::shared_ptr<RecordingOpener> to;
      Result<void> open_url(std::string_view url) override { return to->open_url(url); }
      Result<void> open_path(std::string_view path) override { return to->open_path(path); }
    };
    auto shared = std::make_unique<Shared>();
    shared->to = opener;
    platform.opener = std::move(shared);
  };
  run_program({}, service, [opener](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    SilentServer silent;
    const std::string outside =
        "https://outside.localhost:" + std::to_string(silent.port) + "/slow";
    d.call_js("main", "setTimeout(() => { location.href = " + js_string(outside) + "; }, 0);");
    ASSERT_TRUE(d.wait_for_load_start("main", outside));
    // The person clicks on before the outside server says anything.
    const std::string again = START_PAGE + "?again";
    d.call_js("main", "setTimeout(() => { location.href = " + js_string(again) + "; }, 0);");
    ASSERT_TRUE(d.wait_for_page("main", again));
    EXPECT_EQ(opener->opened(), std::vector<std::string>{});

    // The same link whose server is gone is the policy's to block, and goes to the browser.
    const int closed_port = [] {
      SilentServer gone;
      return gone.port;
    }();
    const std::string refused = "https://outside.localhost:" + std::to_string(closed_port) + "/";
    d.call_js("main", "setTimeout(() => { location.href = " + js_string(refused) + "; }, 0);");
    ASSERT_TRUE(d.wait_for_load_end("main", refused));
    EXPECT_EQ(opener->opened(), std::vector<std::string>{refused});
  });
}

TEST(GuiProgram, UnreachableWebAppShowsTheOfflinePage) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::string app_page = d.web_origin() + "/chat";
    d.call_js("main", "setTimeout(() => { location.href = " + js_string(app_page) + "; }, 0);");
    EXPECT_TRUE(d.wait_for_page(
        "main", platform::LocalOrigin::origin() + "/offline.html?k=offline&u=https%3A%2F%2Fapp."));
  });
}

// A text field the test puts at a known place of the start page.
const char* PLACE_FIELD =
    "const f = document.createElement('input');"
    "f.style = 'position:fixed;left:40px;top:40px;width:200px;height:30px;z-index:99';"
    "document.body.appendChild(f); f.focus(); return true;";

TEST(GuiProgram, RightClickInAnEmptyFieldShowsTheProgramsEditMenu) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_EQ(d.call_js("main", PLACE_FIELD), "true");
    d.click("main", 60, 55, 3);
    // Nothing selected: Cut and Copy are there but disabled; the engine's own menu never shows.
    EXPECT_EQ(d.shown_menu(std::chrono::seconds(10)),
              (std::vector<std::string>{"[Cut]", "[Copy]", "Paste", "Select all", "-", "Emoji"}));
  });
}

TEST(GuiProgram, TitleBarIconOpensTheAppMenu) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    d.click_title_icon("main");
    EXPECT_FALSE(d.shown_menu(std::chrono::seconds(10)).empty());
  });
}

// GTK would give F10 to the title bar; the window opens the app menu with it.
TEST(GuiProgram, F10OpensTheAppMenu) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    d.press_keys("main", "F10");
    EXPECT_FALSE(d.shown_menu(std::chrono::seconds(10)).empty());
  });
}

struct IconNameCase {
  const char* language;
  const char* want;
};

class GuiTitleIcon : public ::testing::TestWithParam<IconNameCase> {};

// What a screen reader reads of the title-bar icon, in the UI language; Tab never stops on it.
TEST_P(GuiTitleIcon, IsNamedForTheScreenReaderAndNoTabStop) {
  ::setenv("LANGUAGE", GetParam().language, 1);
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    std::string name;
    bool focusable = true;
    d.with_web_view("main", [&](WebKitWebView* view) {
      GtkWidget* bar =
          gtk_window_get_titlebar(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
      GList* children = bar ? gtk_container_get_children(GTK_CONTAINER(bar)) : nullptr;
      for (GList* c = children; c; c = c->next) {
        if (!GTK_IS_BUTTON(c->data)) continue;
        const char* read = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(c->data)));
        name = read ? read : "";
        focusable = gtk_widget_get_can_focus(GTK_WIDGET(c->data));
        break;
      }
      g_list_free(children);
    });
    EXPECT_EQ(name, GetParam().want);
    EXPECT_FALSE(focusable);
  });
}

INSTANTIATE_TEST_SUITE_P(Languages, GuiTitleIcon,
                         ::testing::Values(IconNameCase{"en", "MIRVAL menu"},
                                           IconNameCase{"es", "Menú de MIRVAL"},
                                           IconNameCase{"pt_BR", "Menu do MIRVAL"}),
                         [](const auto& info) { return std::string(info.param.language); });

// A frame of another origin (a data: document) gets no shim, cannot reach the parent's, and a
// message it posts to the handler itself is refused as not coming from the top frame (the reply
// is the envelope's JSON text, as the shim receives it).
TEST(GuiProgram, IframeOfAnotherOriginCannotCallCommands) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::string frame_script = R"(
      const report = {};
      report.shim = typeof window.__DESKTOP_IPC__;
      try { report.parent = typeof parent.__DESKTOP_IPC__; } catch (e) { report.parent = 'blocked'; }
      const post = window.webkit.messageHandlers.mirvalBridge.postMessage.bind(
          window.webkit.messageHandlers.mirvalBridge);
      post('guess\nmirval-local://app.mirval-local.invalid\n{}\nfs_list_folders')
        .then(r => { report.direct = JSON.parse(r); parent.postMessage(JSON.stringify(report), '*'); },
              e => { report.direct = String(e); parent.postMessage(JSON.stringify(report), '*'); });
    )";
    const std::string body =
        "const src = 'data:text/html,' + encodeURIComponent('<script>' + " +
        js_string(frame_script) +
        " + '</script>');"
        "return await new Promise(resolve => {"
        "  window.addEventListener('message', e => resolve(JSON.parse(e.data)), {once: true});"
        "  const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f);"
        "});";
    EXPECT_EQ(value_of(d.call_js("main", body)),
              json::parse(R"({"shim":"undefined","parent":"blocked","direct":{"ok":false,)"
                          R"("error":"Command fs_list_folders not allowed by ACL"}})"));
  });
}

// Hidden in the tray, the main window's page goes on at its own pace: a setInterval of 100 ms
// still runs about ten times a second, where the engine's hidden-page throttling would let it run
// once a second.
TEST(GuiProgram, AHiddenMainWindowsPageKeepsItsIntervalRate) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_EQ(d.call_js("main",
                        "window.__ticks = 0; setInterval(() => { window.__ticks++; }, 100);"
                        " return true;"),
              "true");
    // As the tray hides it.
    d.with_web_view("main", [](WebKitWebView* view) {
      gtk_widget_hide(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    });
    ASSERT_TRUE(d.wait_for_shown("main", false));
    for (int i = 0; i < 100 && d.call_js("main", "return document.visibilityState;") != "\"hidden\"";
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(d.call_js("main", "return document.visibilityState;"), "\"hidden\"");
    const std::string start =
        d.call_js("main", "window.__from = [window.__ticks, performance.now()]; return true;");
    ASSERT_EQ(start, "true");
    std::this_thread::sleep_for(std::chrono::seconds(60));
    // Ticks per second of the page's own clock, over the minute.
    const json rate = value_of(d.call_js(
        "main",
        "return (window.__ticks - window.__from[0]) * 1000 / (performance.now() - window.__from[1]);"));
    ASSERT_TRUE(rate.is_number()) << rate;
    // Well above the throttled once a second, with room for a busy machine.
    EXPECT_GT(rate.get<double>(), 5.0);
  });
}

}  // namespace
}  // namespace mirval::testing
