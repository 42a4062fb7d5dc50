// The windows that open by themselves (a step's approval, an offered update) as a keyboard user
// and a screen-reader user meet them, under a real window manager: keys meant for the window
// being typed in never answer them, the owner's own keys there do, and the screen reader reads
// what is asked.
#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "gui/desktop_peer.h"
#include "scenarios/accessibility_tree.h"
#include "scenarios/program_run.h"
#include "scenarios/update_page.h"

namespace mirval::scenarios {
namespace {

using testing::DesktopPeer;

constexpr int MAIN_WIDTH = 1100, MAIN_HEIGHT = 780;
constexpr int APPROVAL_WIDTH = 460, APPROVAL_HEIGHT = 320;
// A point inside the approve button clear of its label.
constexpr int BLANK_X = 60, APPROVE_Y = 186;

// Runs xdotool with `args` on the display; true when it succeeded.
bool xdotool(const std::vector<std::string>& args) {
  std::string command = "xdotool";
  for (const auto& a : args) command += " '" + a + "'";
  return std::system(command.c_str()) == 0;
}

// One round of a keyboard user chatting in the window that has the keyboard: a line, Tab to
// Attach, Tab to Send, Return sends it, Shift+Tab twice back into the box. Keys go wherever the
// keyboard is, as a person's do.
void chat_round(int n) {
  EXPECT_TRUE(xdotool({"type", "--delay", "15", "line " + std::to_string(n) + " of my message"}));
  EXPECT_TRUE(xdotool({"key", "--delay", "60", "Tab", "Tab", "Return", "shift+Tab", "shift+Tab"}));
}

// The program signed in on the chat under openbox, with the keyboard in the chat's box.
class KeyboardUser : public ::testing::Test {
 protected:
  void sign_in_and_type_in_the_chat() {
    ASSERT_TRUE(wm.running());
    ASSERT_TRUE(run.start({"--goto", run.demo().web_origin() + "/chat"}));
    ASSERT_TRUE(run.sign_in());
    auto ready = run.wait_for_page(run.demo().web_origin() + "/chat/en/dashboard", true);
    ASSERT_TRUE(ready);
    auto main = run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT);
    ASSERT_TRUE(main);
    // The box lies left of Attach.
    const json& attach = (*ready)["layout"]["buttons"]["attach"];
    ASSERT_TRUE(attach.is_array()) << ready->dump();
    run.click(*main, MAIN_WIDTH, MAIN_HEIGHT, attach[0].get<int>() - 90, attach[1].get<int>());
  }

  std::size_t chat_lines() const { return run.requests_to("/demo/chat").size(); }

  DesktopPeer wm{testing::window_manager(), testing::WINDOW_MANAGER_SELECTION};
  ProgramRun run;
};

TEST_F(KeyboardUser, KeysMeantForTheChatDecideNoApprovalAndTheOwnersOwnKeysDo) {
  const std::string folder = run.seed_authorized_folder(
      "Documents", {{"notes.txt", "call the bank\n"}, {"old.txt", "Q3\n"}, {"scratch.txt", ""}});
  sign_in_and_type_in_the_chat();
  const std::string task = run.demo().start_task(
      "Tidy up", {{"edit", {{"content", "# Notes\n"}, {"path", "notes.txt"}}, "A heading.", true},
                  {"delete", {{"path", "old.txt"}}, "The old figures go.", true},
                  {"delete", {{"path", "scratch.txt"}}, "The scratch file goes.", true}});

  // The owner goes on chatting while the question comes up, and for a while after.
  int rounds = 0;
  std::optional<ShownWindow> approval;
  auto typed_since_shown = std::chrono::steady_clock::time_point::max();
  const auto give_up = std::chrono::steady_clock::now() + DEADLINE;
  while (std::chrono::steady_clock::now() < give_up &&
         std::chrono::steady_clock::now() - typed_since_shown < std::chrono::seconds(4)) {
    chat_round(++rounds);
    if (!approval) {
      for (const auto& w : run.windows()) {
        if (w.width >= APPROVAL_WIDTH && w.width <= APPROVAL_WIDTH + 20 &&
            w.height >= APPROVAL_HEIGHT && w.height <= APPROVAL_HEIGHT + 90)
          approval = w;
      }
      if (approval) typed_since_shown = std::chrono::steady_clock::now();
    }
  }
  ASSERT_TRUE(approval) << "no approval window";

  // Nothing was decided, nothing changed, and every line reached the chat it was meant for.
  EXPECT_EQ(run.demo().task_log(task).answers, std::vector<json>());
  EXPECT_EQ(*read_file(folder + "/notes.txt"), "call the bank\n");
  EXPECT_TRUE(std::filesystem::exists(folder + "/old.txt"));
  EXPECT_TRUE(wait_until([&] { return chat_lines() == static_cast<std::size_t>(rounds); },
                         std::chrono::seconds(10)))
      << chat_lines() << " of " << rounds << " lines reached the chat";

  // The owner goes to the question on purpose, reads it, and approves with Tab and Return.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(approval->id)}));
  ASSERT_TRUE(wait_until([&] {
    return ProgramRun::is_active_accent(
        run.pixel(*approval, APPROVAL_WIDTH, APPROVAL_HEIGHT, BLANK_X, APPROVE_Y));
  })) << "the approve button never became active";
  ASSERT_TRUE(xdotool({"key", "--delay", "80", "Tab", "Return"}));
  ASSERT_TRUE(wait_until([&] { return !run.demo().task_log(task).answers.empty(); }))
      << "the owner's own keys did not approve";
  EXPECT_EQ(run.demo().task_log(task).answers[0],
            (json{{"all", false}, {"by", "device"}, {"n", 1}, {"ok", true}}));
  EXPECT_TRUE(wait_until([&] { return *read_file(folder + "/notes.txt") == "# Notes\n"; }));
}

TEST_F(KeyboardUser, KeysMeantForTheChatDoNotPressUpdateNow) {
  run.demo().offer_update({{"latest_version", "1.3.0"},
                           {"store_url", run.demo().web_origin() + "/download"},
                           {"update_available", true}});
  // The update window comes up by itself a few seconds after the start, while the owner chats.
  sign_in_and_type_in_the_chat();
  std::optional<ShownWindow> update;
  int rounds = 0;
  auto shown_at = std::chrono::steady_clock::time_point::max();
  const auto give_up = std::chrono::steady_clock::now() + DEADLINE;
  while (std::chrono::steady_clock::now() < give_up &&
         std::chrono::steady_clock::now() - shown_at < std::chrono::seconds(4)) {
    chat_round(++rounds);
    if (!update) {
      for (const auto& w : run.windows()) {
        if (w.width >= UPDATE_WIDTH && w.width <= UPDATE_WIDTH + 20 && w.height >= UPDATE_HEIGHT &&
            w.height <= UPDATE_HEIGHT + 90)
          update = w;
      }
      if (update) shown_at = std::chrono::steady_clock::now();
    }
  }
  ASSERT_TRUE(update) << "no update window";
  EXPECT_TRUE(wait_until([&] { return chat_lines() == static_cast<std::size_t>(rounds); },
                         std::chrono::seconds(10)))
      << chat_lines() << " of " << rounds << " lines reached the chat";
  // "Update now" is still there and still active: pressed, it would stay greyed out.
  EXPECT_TRUE(ProgramRun::is_active_accent(
      run.pixel(*update, UPDATE_WIDTH, UPDATE_HEIGHT, UPDATE_BLANK_X, UPDATE_INSTALL_Y)));
  EXPECT_TRUE(run.running());
}

// The approval window read by a screen reader, at the desktop's text sizes.
constexpr const char* APP_NAME = "com.mirval.app";
struct TextScaleCase {
  const char* name;
  double scale;  // the desktop's text scaling factor
};

class ScreenReaderUser : public ::testing::TestWithParam<TextScaleCase> {
 protected:
  AccessibilitySession session;
  ProgramRun run;
};

TEST_P(ScreenReaderUser, HearsTheQuestionAndReachesEveryButton) {
  const TextScaleCase& c = GetParam();
  ASSERT_TRUE(session.running());
  // The text scale as GNOME's "Large Text" sets it: its settings daemon tells every program
  // Xft/DPI (in 1024ths of a dot per inch) over XSETTINGS, as xsettingsd does here.
  // Two long paths that differ only in their middle.
  const std::string folder = run.seed_authorized_folder("Documents", {});
  const std::string from_dir = folder + "/projects/2024/quarterly-reports/drafts/";
  const std::string to_dir = folder + "/archive/finished/2024/quarterly-reports/";
  std::filesystem::create_directories(from_dir);
  std::filesystem::create_directories(to_dir);
  ASSERT_TRUE(write_file(from_dir + "report.txt", "figures"));
  // The text scale as GNOME's "Large Text" sets it: its settings daemon tells every program
  // Xft/DPI (in 1024ths of a dot per inch) over XSETTINGS, as xsettingsd does here.
  const std::string settings = run.home() + "/xsettings.conf";
  ASSERT_TRUE(write_file(settings, "Xft/DPI " + std::to_string(static_cast<int>(
                                                    96 * 1024 * c.scale)) + "\n"));
  DesktopPeer xsettings({"xsettingsd", "-c", settings}, "_XSETTINGS_S0");
  ASSERT_TRUE(xsettings.running());
  // The web app signs in by itself: its buttons are where the text scale puts them.
  run.demo().set_auto_sign_in(true);
  ASSERT_TRUE(run.start({"--goto", run.demo().web_origin() + "/chat"}));
  ASSERT_TRUE(run.wait_for_signed_in_heartbeat());
  run.demo().start_task(
      "File it", {{"move",
                   {{"dst", "archive/finished/2024/quarterly-reports/report.txt"},
                    {"path", "projects/2024/quarterly-reports/drafts/report.txt"}},
                   "Filing the report.",
                   true}});

  const int width = static_cast<int>(APPROVAL_WIDTH * std::max(1.0, c.scale) + 0.5);
  const int height = static_cast<int>(APPROVAL_HEIGHT * std::max(1.0, c.scale) + 0.5);
  ASSERT_TRUE(run.wait_for_window(width, height)) << "no approval window of " << width << "x"
                                                  << height;

  // The tree once the page has the step: its dialog is described by the step's details.
  AccessibleNode window;
  const AccessibleNode* dialog = nullptr;
  const bool read = wait_until([&] {
    for (auto& w : accessible_windows(APP_NAME)) {
      const AccessibleNode* alert = find_role(w, "alert");
      if (alert && alert->description.find("report.txt") != std::string::npos) {
        window = std::move(w);
        dialog = find_role(window, "alert");
        return true;
      }
    }
    return false;
  });
  if (!read) {
    std::string apps;
    for (const auto& name : accessible_applications()) apps += " \"" + name + "\"";
    std::string roles;
    for (const auto& w : accessible_windows(APP_NAME)) roles += " " + w.role + ":" + w.name;
    FAIL() << "no alert dialog describing the step in the program's tree; applications:" << apps
           << "; windows:" << roles;
  }
  EXPECT_EQ(window.role, "dialog");
  EXPECT_EQ(window.name, "MIRVAL");
  EXPECT_EQ(dialog->name, "MIRVAL wants to do this");
  EXPECT_NE(dialog->description.find("MOVE"), std::string::npos) << dialog->description;

  // Every button is on the screen, inside the window, and the two paths read apart.
  std::vector<std::string> buttons;
  for (const AccessibleNode* b : find_all(*dialog, "push button")) {
    buttons.push_back(b->name);
    EXPECT_TRUE(b->showing) << b->name;
    EXPECT_GE(b->y, window.y) << b->name;
    EXPECT_LE(b->y + b->height, window.y + window.height) << b->name;
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"Approve", "Approve everything in this task",
                                               "Refuse"}));
  const std::string& described = dialog->description;
  const auto arrow = described.find("→");
  ASSERT_NE(arrow, std::string::npos) << described;
  const std::string source = described.substr(0, arrow);
  const std::string destination = described.substr(arrow);
  EXPECT_NE(source.find("drafts"), std::string::npos) << described;
  EXPECT_NE(destination.find("finished"), std::string::npos) << described;
}

const TextScaleCase TEXT_SCALES[] = {
    {"normal", 1.0},
    {"large", 1.25},
    {"larger", 1.5},
};

INSTANTIATE_TEST_SUITE_P(TextScales, ScreenReaderUser, ::testing::ValuesIn(TEXT_SCALES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::scenarios
