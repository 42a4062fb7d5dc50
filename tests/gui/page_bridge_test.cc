// The command bridge of the real WebKitGTK windows as a page meets it: what a page receives is
// the text the native side wrote, records with their members in their declared order.

#include <dirent.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace mirval::testing
