// The program in real windows: GTK 3 and WebKitGTK under Xvfb, started as the program starts.

#include <chrono>

#include <gtest/gtest.h>

#include "common/json.h"
#include "config/page_store.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"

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

}  // namespace
}  // namespace mirval::testing
