// The command bridge of the real WebKitGTK windows as a page meets it: what a page receives is
// the text the native side wrote, records with their members in their declared order.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "gui/program_driver.h"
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

TEST(GuiPageBridge, RepliesReachThePageAsTheNativeSideWroteThem) {
  ::setenv("LANGUAGE", "en", 1);
  std::string folder;
  ProgramService service;
  service.before_start = [&folder](const std::string& home) {
    folder = home + "/files";
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/Projects").c_str(), 0755);
    std::ofstream(folder + "/note.txt") << "some text\n";
    std::ofstream(folder + "/Relatório final.md") << "# Q3\n\nfigures\n";
    const std::string data = home + "/data/com.mirval.desktop";
    ::mkdir(data.c_str(), 0700);
    std::ofstream(data + "/authorized_folders.json") << "[\"" << folder << "\"]";
  };
  run_program({}, service, [&folder](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));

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
  });
}

// Starts a command from the page without waiting for it, for one that asks a question first.
void start_call(ProgramDriver& d, const std::string& command, const json& args) {
  d.call_js("main", "window.__pendingReply = window.__DESKTOP_IPC__.invoke(" + js_string(command) +
                        ", " + js_json(args) +
                        ").then((v) => JSON.stringify(v), (e) => 'rejected: ' + String(e));"
                        " return true;");
}

// What the started command settled with, as reply_text gives it.
std::string settled_reply(ProgramDriver& d) {
  const std::string got = d.call_js("main", "return await window.__pendingReply;");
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

}  // namespace
}  // namespace mirval::testing
