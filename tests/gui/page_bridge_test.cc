// The command bridge of the real WebKitGTK windows as a page meets it: what a page receives is
// the text the native side wrote, records with their members in their declared order.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "common/file_io.h"
#include "common/json.h"
#include "gui/move_cases.h"
#include "gui/program_driver.h"
#include "platform/gtk/gtk_page_bridge.h"
#include "platform/local_origin.h"

namespace mirval::testing {
namespace {

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";

// A FileStat record as the native side writes it, built here by hand so that the order of its
// members is the test's own, not the program's.
std::string stat_record(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  const std::string name = path.substr(path.rfind('/') + 1);
  return "{\"path\":\"" + path + "\",\"name\":\"" + name +
         "\",\"is_dir\":" + (S_ISDIR(st.st_mode) ? "true" : "false") +
         ",\"size\":" + std::to_string(st.st_size) +
         ",\"modified\":" + std::to_string(st.st_mtime) + "}";
}

// The folder's entries in the order its listing gives them (the order fs_list keeps).
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// The JSON text of what the page's promise resolved with, written by the page's own
// JSON.stringify, or "rejected: " and the reason.
std::string reply_text(ProgramDriver& d, const std::string& command, const json& args) {
  const std::string got =
      d.call_js("main", "try { return JSON.stringify(await window.__DESKTOP_IPC__.invoke(" +
                            js_string(command) + ", " + js_json(args) +
                            ")); } catch (e) { return 'rejected: ' + String(e); }");
  auto parsed = parse_json(got);
  return parsed && parsed->is_string() ? parsed->get<std::string>() : got;
}

// Makes the folder "files" in `home`, the program's only authorized folder, and returns it.
std::string authorized_files_folder(const std::string& home) {
  const std::string folder = home + "/files";
  ::mkdir(folder.c_str(), 0755);
  const std::string data = home + "/data/com.mirval.desktop";
  ::mkdir(data.c_str(), 0700);
  std::ofstream(data + "/authorized_folders.json") << "[\"" << folder << "\"]";
  return folder;
}

// What the transport itself answers to a message the page sends it without the shim, as the
// page receives it: the reply's text, or "rejected: " and the reason.
std::string raw_reply(ProgramDriver& d, BridgeTransport transport, const std::string& message) {
  const std::string post =
      transport == BridgeTransport::Extension
          ? "window[" + js_string(platform::gtk::GtkPageBridge::EXTENSION_FUNCTION) + "]"
          : "window.webkit.messageHandlers[" +
                js_string(platform::gtk::GtkPageBridge::HANDLER_NAME) + "].postMessage";
  const std::string got = d.call_js(
      "main", "try { return String(await " + post + "(" + message +
                  ")); } catch (e) { return 'rejected: ' + String(e && e.message || e); }");
  auto parsed = parse_json(got);
  return parsed && parsed->is_string() ? parsed->get<std::string>() : got;
}

// Waits until the page in window "main" is a new document that has finished loading: `mark`, a
// global the previous document set, is gone.
bool wait_for_new_document(ProgramDriver& d, const std::string& mark) {
  for (int i = 0; i < 600; ++i) {
    if (d.call_js("main", "return typeof window[" + js_string(mark) +
                              "] === 'undefined' && document.readyState === 'complete';") == "true")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct TransportCase {
  const char* name;
  BridgeTransport transport;
};

class GuiPageBridgeTransport : public ::testing::TestWithParam<TransportCase> {};

// The page meets the same bridge whichever road its messages take: the extension's user
// messages, or the engine's script messages where the extension is missing.
TEST_P(GuiPageBridgeTransport, RepliesReachThePageAsTheNativeSideWroteThem) {
  ::setenv("LANGUAGE", "en", 1);
  const BridgeTransport transport = GetParam().transport;
  std::string folder;
  ProgramService service;
  service.bridge = transport;
  service.before_start = [&folder](const std::string& home) {
    folder = authorized_files_folder(home);
    ::mkdir((folder + "/Projects").c_str(), 0755);
    std::ofstream(folder + "/note.txt") << "some text\n";
    std::ofstream(folder + "/Relatório final.md") << "# Q3\n\nfigures\n";
  };
  run_program({}, service, [&folder, transport](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::string function_type =
        d.call_js("main", "return typeof window[" +
                              js_string(platform::gtk::GtkPageBridge::EXTENSION_FUNCTION) + "];");
    if (transport == BridgeTransport::Extension) {
      EXPECT_EQ(function_type, "\"function\"");
      // Without its script message handler, the page reaches the program through the
      // extension alone.
      d.call_js("main", "window.__firstDocument = true; return true;");
      d.with_web_view("main", [](WebKitWebView* view) {
        ASSERT_TRUE(view);
        webkit_user_content_manager_unregister_script_message_handler(
            webkit_web_view_get_user_content_manager(view),
            platform::gtk::GtkPageBridge::HANDLER_NAME);
        webkit_web_view_reload(view);
      });
      ASSERT_TRUE(wait_for_new_document(d, "__firstDocument"));
      EXPECT_EQ(
          d.call_js("main", "return !(window.webkit && window.webkit.messageHandlers[" +
                                js_string(platform::gtk::GtkPageBridge::HANDLER_NAME) + "]);"),
          "true");
    } else {
      EXPECT_EQ(function_type, "\"undefined\"");
    }

    EXPECT_EQ(reply_text(d, "fs_stat", {{"path", folder + "/note.txt"}}),
              stat_record(folder + "/note.txt"));

    std::string listed = "[";
    for (const auto& name : listing(folder)) {
      if (listed.size() > 1) listed += ",";
      listed += stat_record(folder + "/" + name);
    }
    listed += "]";
    EXPECT_EQ(reply_text(d, "fs_list", {{"dir", folder}}), listed);

    EXPECT_EQ(reply_text(d, "fs_search", {{"dir", folder}, {"query", "RELATÓRIO"}}),
              "[" + stat_record(folder + "/Relatório final.md") + "]");

    // Scalars, and a rejection's text, are carried alike.
    EXPECT_EQ(reply_text(d, "fs_read", {{"path", folder + "/note.txt"}}), "\"some text\\n\"");
    EXPECT_EQ(reply_text(d, "fs_stat", {{"path", "/etc/passwd"}}),
              "rejected: outside authorized folders");

    // Line feeds in arguments and in a command's name reach the native side as the page sent
    // them.
    EXPECT_EQ(
        reply_text(d, "fs_create", {{"path", folder + "/two\nlines.txt"}, {"content", "a\nb"}}),
        "null");
    std::ifstream created(folder + "/two\nlines.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(created), {}), "a\nb");
    EXPECT_EQ(reply_text(d, "fs_list\n", {{"dir", folder}}),
              "rejected: Command fs_list\n not allowed by ACL");

    // The shim parses with the JSON.parse it took before the page's scripts ran.
    d.call_js("main", "JSON.parse = () => ({ok: true, value: 'swapped'}); return true;");
    EXPECT_EQ(reply_text(d, "fs_read", {{"path", folder + "/note.txt"}}), "\"some text\\n\"");

    // A message that did not come from the shim gets the same refusal by either road.
    const std::string origin = js_string(platform::LocalOrigin::origin());
    struct Raw {
      const char* name;
      std::string message;
      std::string reply;
    };
    const Raw raws[] = {
        {"not a bridge message", "'fs_stat'", R"({"ok":false,"error":"invalid bridge message"})"},
        {"not a text", "{}", R"({"ok":false,"error":"invalid bridge message"})"},
        {"no token", "'\\n' + " + origin + " + '\\n{}\\nfs_stat'",
         R"({"ok":false,"error":"Command fs_stat not allowed by ACL"})"},
        {"a guessed token", "'0000\\n' + " + origin + " + '\\n{}\\nfs_stat'",
         R"({"ok":false,"error":"Command fs_stat not allowed by ACL"})"},
    };
    for (const Raw& raw : raws) {
      SCOPED_TRACE(raw.name);
      EXPECT_EQ(raw_reply(d, transport, raw.message), raw.reply);
    }
    // The extension's function called with nothing sends a message without text.
    if (transport == BridgeTransport::Extension)
      EXPECT_EQ(raw_reply(d, transport, ""), R"({"ok":false,"error":"invalid bridge message"})");
  });
}

INSTANTIATE_TEST_SUITE_P(Transports, GuiPageBridgeTransport,
                         ::testing::Values(TransportCase{"Extension", BridgeTransport::Extension},
                                           TransportCase{"ScriptMessages",
                                                         BridgeTransport::ScriptMessages}),
                         [](const auto& info) { return std::string(info.param.name); });

// The extension's function is the main frame's alone: a frame inside the page, of its origin or
// of none, has no function of its own, and one of another origin cannot reach the page's.
TEST(GuiPageBridge, NoSubFrameHasTheExtensionsFunction) {
  run_program({}, [](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::string name = js_string(platform::gtk::GtkPageBridge::EXTENSION_FUNCTION);
    EXPECT_EQ(d.call_js("main", "return typeof window[" + name + "];"), "\"function\"");
    // The frame's script reports what it sees to the page.
    const std::string frame_script = "<script>let own = typeof window[" + name +
                                     "]; let parents; try { parents = typeof parent[" + name +
                                     "]; } catch (e) { parents = 'blocked'; }"
                                     " parent.postMessage(own + ' ' + parents, '*');</script>";
    const std::string seen =
        d.call_js("main",
                  "const frame = (sandbox) => new Promise((done) => {"
                  "  const f = document.createElement('iframe');"
                  "  if (sandbox) f.setAttribute('sandbox', 'allow-scripts');"
                  "  const heard = (e) => { if (e.source === f.contentWindow) {"
                  "    window.removeEventListener('message', heard); done(e.data); } };"
                  "  window.addEventListener('message', heard);"
                  "  f.srcdoc = " +
                      js_string(frame_script) +
                      ";"
                      "  document.body.appendChild(f); });"
                      "return [await frame(false), await frame(true)];");
    EXPECT_EQ(seen, R"(["undefined function","undefined blocked"])");
  });
}

// Starts a command from the page without waiting for it, for one that asks a question first;
// the page keeps its promise under `slot`.
void start_call(ProgramDriver& d, const std::string& command, const json& args,
                const std::string& slot = "__pendingReply") {
  d.call_js("main", "window[" + js_string(slot) + "] = window.__DESKTOP_IPC__.invoke(" +
                        js_string(command) + ", " + js_json(args) +
                        ").then((v) => JSON.stringify(v), (e) => 'rejected: ' + String(e));"
                        " return true;");
}

// What the started command settled with, as reply_text gives it; "pending" when it has not
// settled within `wait_ms`.
std::string settled_reply(ProgramDriver& d, const std::string& slot = "__pendingReply",
                          int wait_ms = 60000) {
  const std::string got =
      d.call_js("main", "return await Promise.race([window[" + js_string(slot) +
                            "], new Promise((done) => setTimeout(() => done('pending'), " +
                            std::to_string(wait_ms) + "))]);");
  auto parsed = parse_json(got);
  return parsed && parsed->is_string() ? parsed->get<std::string>() : got;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With the home folder authorized, a page's create of a file that the shell or the desktop runs
// by itself (an autostart entry, a shell's start file, a MimeType handler) waits for the owner in
// the native question box: No writes nothing and answers "approval required", Yes writes it.
TEST(GuiPageBridge, CreatesTheDesktopRunsAskTheOwnerInTheQuestionBox) {
  ::setenv("LANGUAGE", "en", 1);
  std::string home;
  ProgramService service;
  service.before_start = [&home](const std::string& h) {
    home = h;
    for (const char* dir : {"/.config", "/.config/autostart", "/.local", "/.local/share",
                            "/.local/share/applications", "/docs"})
      ::mkdir((home + dir).c_str(), 0755);
    const std::string data = home + "/data/com.mirval.desktop";
    ::mkdir(data.c_str(), 0700);
    std::ofstream(data + "/authorized_folders.json") << "[\"" << home << "\"]";
  };
  run_program({}, service, [&home](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    constexpr auto ANSWER_WAIT = std::chrono::seconds(20);
    for (const char* name : {"/.config/autostart/x.desktop", "/.bash_aliases",
                             "/.local/share/applications/x.desktop"}) {
      SCOPED_TRACE(name);
      const std::string path = home + name;
      const json args = {{"path", path}, {"content", "[Desktop Entry]\n"}};

      start_call(d, "fs_create", args);
      EXPECT_EQ(d.answer_question(false, ANSWER_WAIT),
                "MIRVAL wants to do this. Approve?\n\ncreate:\n" + path);
      EXPECT_EQ(settled_reply(d), "rejected: approval required");
      EXPECT_NE(::access(path.c_str(), F_OK), 0);

      start_call(d, "fs_create", args);
      EXPECT_FALSE(d.answer_question(true, ANSWER_WAIT).empty());
      EXPECT_EQ(settled_reply(d), "null");
      EXPECT_EQ(file_text(path), "[Desktop Entry]\n");
    }
    // A plain file asks nothing.
    EXPECT_EQ(reply_text(d, "fs_create", {{"path", home + "/docs/x.txt"}, {"content", "x"}}),
              "null");
    EXPECT_EQ(file_text(home + "/docs/x.txt"), "x");
  });
}

// The question box runs a nested loop that goes on serving the page, so the page can ask again
// while the owner reads the first question. The second request is refused at once rather than
// put on top of the first (where a click meant for the first would answer it), and the answer
// goes to the request it was asked for.
TEST(GuiPageBridge, ASecondQuestionNeverShowsOverTheOneTheOwnerReads) {
  ::setenv("LANGUAGE", "en", 1);
  std::string folder;
  ProgramService service;
  service.before_start = [&folder](const std::string& home) {
    folder = authorized_files_folder(home);
    std::ofstream(folder + "/draft.txt") << "draft";
    std::ofstream(folder + "/old.txt") << "old";
  };
  run_program({}, service, [&folder](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::string move_question = "MIRVAL wants to do this. Approve?\n\nMOVE:\n" + folder +
                                      "/draft.txt\n\u2192 " + folder + "/final.txt";
    start_call(
        d, "fs_request_approval",
        {{"action", "move"}, {"path", folder + "/draft.txt"}, {"dst", folder + "/final.txt"}},
        "__first");
    std::vector<std::string> shown;
    for (int i = 0; i < 400 && shown.empty(); ++i) {
      shown = d.shown_questions();
      if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(shown, std::vector<std::string>{move_question});

    start_call(d, "fs_request_approval", {{"action", "delete"}, {"path", folder + "/old.txt"}},
               "__second");
    EXPECT_EQ(settled_reply(d, "__second", 3000), "rejected: another question is open");
    EXPECT_EQ(d.shown_questions(), std::vector<std::string>{move_question});
    EXPECT_EQ(settled_reply(d, "__first", 0), "pending");

    EXPECT_EQ(d.answer_question(true, std::chrono::seconds(20)), move_question);
    auto token = parse_json(settled_reply(d, "__first"));
    ASSERT_TRUE(token && token->is_string());
    EXPECT_EQ(reply_text(d, "fs_move",
                         {{"src", folder + "/draft.txt"},
                          {"dst", folder + "/final.txt"},
                          {"token", token->get<std::string>()}}),
              "null");
    EXPECT_EQ(file_text(folder + "/final.txt"), "draft");

    // Once answered, the next question shows again.
    start_call(d, "fs_request_approval", {{"action", "delete"}, {"path", folder + "/old.txt"}},
               "__third");
    EXPECT_EQ(d.answer_question(false, std::chrono::seconds(20)),
              "MIRVAL wants to do this. Approve?\n\nDELETE:\n" + folder + "/old.txt");
    EXPECT_EQ(settled_reply(d, "__third"), "rejected: denied");
    EXPECT_EQ(file_text(folder + "/old.txt"), "old");
  });
}

// The components of `path` after the folder, in order.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash - start);
    if (!part.empty()) out.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// The question of a move names the source and the destination in full, each reading left to
// right component after component, and the whole question lies on the screen: measured where
// GTK laid the text out, for long paths and for right-to-left folder names.
TEST(GuiPageBridge, TheQuestionOfAMoveShowsBothPathsInOrderOnTheScreen) {
  ::setenv("LANGUAGE", "en", 1);
  std::string folder;
  ProgramService service;
  service.before_start = [&](const std::string& home) {
    folder = authorized_files_folder(home);
    for (const MoveCase& move : HARD_MOVES) {
      for (const std::string path : {move.source, move.destination})
        ASSERT_TRUE(create_dirs(folder + path.substr(0, path.rfind('/'))));
      std::ofstream(folder + move.source) << "notes";
    }
  };
  run_program({}, service, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    for (const MoveCase& move : HARD_MOVES) {
      SCOPED_TRACE(move.name);
      const std::string source = folder + move.source;
      const std::string destination = folder + move.destination;
      start_call(d, "fs_request_approval",
                 {{"action", "move"}, {"path", source}, {"dst", destination}});
      std::vector<std::string> pieces{"MOVE:"};
      const std::size_t source_from = pieces.size();
      for (const auto& part : components(source)) pieces.push_back(part);
      const std::size_t source_end = pieces.size();
      pieces.push_back("\u2192");
      for (const auto& part : components(destination)) pieces.push_back(part);

      QuestionLayout shown;
      for (int i = 0; i < 400 && shown.pieces.empty(); ++i) {
        shown = d.question_layout(pieces);
        if (shown.pieces.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_EQ(shown.pieces.size(), pieces.size())
          << "no question with both paths; shown: " << dump_json(json(d.shown_questions()))
          << ", reply: " << settled_reply(d, "__pendingReply", 0);
      const ScreenBox& screen = shown.screen;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_FALSE(shown.pieces[i].empty()) << pieces[i];
        for (const ScreenBox& b : shown.pieces[i]) {
          EXPECT_TRUE(b.x >= screen.x && b.y >= screen.y &&
                      b.x + b.width <= screen.x + screen.width &&
                      b.y + b.height <= screen.y + screen.height)
              << pieces[i] << " is off the screen";
        }
        if (i == 0 || i == source_from || i == source_end) continue;
        // Where the previous piece ends, this one comes after: further along its last line, or
        // on a later line.
        const ScreenBox& a = shown.pieces[i - 1].back();
        const ScreenBox& b = shown.pieces[i].front();
        const bool later_line = b.y >= a.y + a.height - 1;
        const bool after_on_the_line = std::abs(b.y - a.y) <= 1 && b.x >= a.x + a.width - 1;
        EXPECT_TRUE(later_line || after_on_the_line)
            << "\"" << pieces[i] << "\" shows before \"" << pieces[i - 1] << "\"";
      }
      EXPECT_FALSE(d.answer_question(false, std::chrono::seconds(20)).empty());
      EXPECT_EQ(settled_reply(d), "rejected: denied");
    }
  });
}

}  // namespace
}  // namespace mirval::testing
