// A remote step put to the owner in the real approval window: what the window shows of the step.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "gui/move_cases.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"
#include "test_service/device_account.h"
#include "test_service/task_planner.h"
#include "test_service/test_service.h"

namespace mirval::testing {
namespace {

using test_service::DeviceAccount;
using test_service::Reply;
using test_service::TaskPlanner;
using test_service::TestService;

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";
const std::string TOKEN = "gui-approval-token";

// Waits until the page of window `label` answers `body` with something other than `not_yet`,
// pausing in the main window's page between looks; the last answer.
std::string wait_for_answer(ProgramDriver& d, std::string_view label, std::string_view body,
                            std::string_view not_yet) {
  std::string answer;
  for (int i = 0; i < 600; ++i) {
    answer = d.call_js(label, body);
    if (answer != not_yet && answer.rfind("error: ", 0) != 0) return answer;
    d.call_js("main", "await new Promise(done => setTimeout(done, 50)); return true;");
  }
  return answer;
}

// Opens the service's home page in the main window and signs in there, which starts the
// device loop and with it the queued task.
void sign_in_at_home(ProgramDriver& d, const std::string& origin) {
  ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
  d.call_js("main", "setTimeout(() => { location.href = " + js_string(origin + "/home") +
                        "; }, 0); return true;");
  ASSERT_TRUE(d.wait_for_page("main", origin + "/home"));
  EXPECT_EQ(d.call_js("main", "await window.__DESKTOP_IPC__.invoke('set_auth_token', {token: " +
                                  js_string(TOKEN) + "}); return true;"),
            "true");
}

// The planner names the file through a detour and with a right-to-left override in its name,
// which would show "report.exe" read backwards as "exe.gnp" if it acted on the text.
TEST(GuiStepApproval, TheWindowShowsTheResolvedPathWithHidingCharactersMarked) {
  ::setenv("LANGUAGE", "en", 1);
  auto started = TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<TestService> service = started.release_value();
  const std::string origin = service->origin();
  DeviceAccount account(*service, TOKEN);
  TaskPlanner planner(*service, "t-gui");
  service->on("GET", "/home", Reply{200, "<!doctype html><title>Home</title>", "text/html"});

  std::string folder;
  ProgramService program{origin, service->ca_file()};
  program.before_start = [&](const std::string& home) {
    folder = *canonical_path(home) + "/Documents";
    ASSERT_TRUE(create_dirs(folder + "/sub"));
    ASSERT_TRUE(write_file(folder + "/report\u202Egnp.exe", "figures"));
    const std::string data = home + "/data/com.mirval.desktop";
    ASSERT_TRUE(create_dirs(data));
    ASSERT_TRUE(write_file(data + "/authorized_folders.json", dump_json(json::array({folder}))));
  };

  run_program({}, program, [&](ProgramDriver& d) {
    planner.queue_step(json{{"action", "delete"},
                            {"args", {{"path", folder + "/sub/../report\u202Egnp.exe"}}},
                            {"needs_approval", true},
                            {"say", "Removing the old report."}});
    planner.queue_step(json{{"action", "done"}});
    account.queue_task(json{{"id", "t-gui"}, {"goal", "Tidy up"}});

    sign_in_at_home(d, origin);

    const std::string shown = wait_for_answer(
        d, "approval", "return document.getElementById('path').textContent;", "\"\"");
    EXPECT_EQ(shown, dump_json(json(folder + "/report<U+202E>gnp.exe")));
    EXPECT_EQ(d.call_js("approval", "return document.getElementById('verb').textContent;"),
              "\"DELETE (to Trash)\"");
    // The service was told of the step as the planner sent it.
    ASSERT_EQ(planner.announcements().size(), 1u);
    EXPECT_EQ(planner.announcements()[0]["args"]["path"], folder + "/sub/../report\u202Egnp.exe");

    d.call_js("approval", "document.getElementById('refuse').click(); return true;");
    ASSERT_TRUE(planner.wait_for_step_requests(2, std::chrono::seconds(60)));
    EXPECT_EQ(planner.step_requests()[1]["observation"]["error"], "refused_by_owner");
    EXPECT_TRUE(path_exists(folder + "/report\u202Egnp.exe"));
  });
}

// Measured in the approval page: whether the verb, the source and the destination lines lie
// whole inside the detail box and the window, with nothing scrolled away and the buttons on the
// screen, and whether the components of each path appear in their order, left to right and line
// after line. Returns {problems: [...], path, dst, path_title, dst_title}.
const char* const MEASURE_DETAIL_JS = R"js(
  const problems = [];
  const detail = document.getElementById('detail');
  const box = detail.getBoundingClientRect();
  const view = {top: Math.max(0, box.top), bottom: Math.min(innerHeight, box.bottom),
                left: Math.max(0, box.left), right: Math.min(innerWidth, box.right)};
  const rangeRects = (el, start, end) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    let at = 0, started = false;
    for (let node; (node = walker.nextNode());) {
      const length = node.data.length;
      if (!started && start < at + length) { range.setStart(node, start - at); started = true; }
      if (started && end <= at + length) {
        range.setEnd(node, end - at);
        return Array.from(range.getClientRects()).filter((r) => r.width > 0);
      }
      at += length;
    }
    return [];
  };
  const lines = (rects) => {
    const out = [];
    for (const r of rects) {
      const line = out.find((l) => Math.abs(l.top - r.top) < 2);
      if (line) { line.left = Math.min(line.left, r.left); line.right = Math.max(line.right, r.right); }
      else out.push({top: r.top, left: r.left, right: r.right});
    }
    return out.sort((a, b) => a.top - b.top);
  };
  for (const [id, prefix] of [['verb', null], ['path', ''], ['dst', '→ ']]) {
    const el = document.getElementById(id);
    if (!el) { problems.push('no ' + id + ' line'); continue; }
    const text = el.textContent;
    const rects = rangeRects(el, 0, text.length);
    if (!rects.length) problems.push(id + ' shows nothing');
    for (const r of rects) {
      if (r.top < view.top - 0.5 || r.bottom > view.bottom + 0.5 || r.left < view.left - 0.5 ||
          r.right > view.right + 0.5)
        problems.push(id + ' reaches outside the detail box: ' + JSON.stringify(r));
    }
    if (prefix === null) continue;
    let start = prefix.length;
    let previous = null;
    for (const part of text.slice(prefix.length).split('/')) {
      const end = start + part.length;
      if (part) {
        const shown = lines(rangeRects(el, start, end));
        if (previous && shown.length) {
          const last = previous.shown[previous.shown.length - 1];
          const first = shown[0];
          const later_line = first.top > last.top + 2;
          const same_line_after = Math.abs(first.top - last.top) < 2 && first.left >= last.right - 1;
          if (!later_line && !same_line_after)
            problems.push(id + ': "' + part + '" shows before "' + previous.part + '"');
        }
        if (shown.length) previous = {part, shown};
      }
      start = end + 1;
    }
  }
  if (detail.scrollHeight > detail.clientHeight) problems.push('the detail box scrolls');
  const main = document.querySelector('main');
  if (main.scrollHeight > main.clientHeight) problems.push('the page runs past the window');
  for (const id of ['approve', 'all', 'refuse']) {
    if (document.getElementById(id).getBoundingClientRect().bottom > innerHeight + 0.5)
      problems.push(id + ' is below the window');
  }
  const dst = document.getElementById('dst');
  return {problems, path: document.getElementById('path').textContent,
          path_title: document.getElementById('path').title || '',
          dst: dst ? dst.textContent : '', dst_title: dst ? dst.title || '' : ''};
)js";

// `shown` is `whole`, or `whole` with its middle replaced by "…", keeping a beginning and the
// file's name.
void expect_shown_whole_or_shortened(const std::string& shown, const std::string& whole) {
  if (shown == whole) return;
  const std::string ellipsis = "\u2026";
  const auto cut = shown.find(ellipsis);
  ASSERT_NE(cut, std::string::npos) << shown << " is neither " << whole << " nor a shortening";
  const std::string head = shown.substr(0, cut);
  const std::string tail = shown.substr(cut + ellipsis.size());
  EXPECT_FALSE(head.empty()) << shown;
  EXPECT_TRUE(whole.starts_with(head)) << shown;
  EXPECT_TRUE(whole.ends_with(tail)) << shown;
  EXPECT_TRUE(tail.ends_with(whole.substr(whole.rfind('/') + 1))) << "the file's name: " << shown;
}

struct LanguageCase {
  const char* name;
  const char* language;  // LANGUAGE of the program
  const char* move_word;
};

class GuiApprovalMove : public ::testing::TestWithParam<LanguageCase> {};

// The owner decides on a move with the verb, the whole source and the whole destination in
// sight (shortened only in their middle, the whole path on hover), in every language and with
// right-to-left names, before any button can be pressed. With MIRVAL_APPROVAL_PICTURE set, the
// English case writes a picture of the window with the long move there.
TEST_P(GuiApprovalMove, TheVerbAndBothPathsAreInSight) {
  const LanguageCase& language = GetParam();
  ::setenv("LANGUAGE", language.language, 1);
  auto started = TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<TestService> service = started.release_value();
  const std::string origin = service->origin();
  DeviceAccount account(*service, TOKEN);
  TaskPlanner planner(*service, "t-move");
  service->on("GET", "/home", Reply{200, "<!doctype html><title>Home</title>", "text/html"});

  std::string folder;
  ProgramService program{origin, service->ca_file()};
  program.before_start = [&](const std::string& home) {
    folder = *canonical_path(home) + "/Documents";
    for (const MoveCase& move : HARD_MOVES) {
      const std::string source = folder + move.source;
      const std::string destination = folder + move.destination;
      ASSERT_TRUE(create_dirs(source.substr(0, source.rfind('/'))));
      ASSERT_TRUE(create_dirs(destination.substr(0, destination.rfind('/'))));
      ASSERT_TRUE(write_file(source, "notes"));
    }
    const std::string data = home + "/data/com.mirval.desktop";
    ASSERT_TRUE(create_dirs(data));
    ASSERT_TRUE(write_file(data + "/authorized_folders.json", dump_json(json::array({folder}))));
  };

  run_program({}, program, [&](ProgramDriver& d) {
    for (const MoveCase& move : HARD_MOVES) {
      planner.queue_step(
          json{{"action", "move"},
               {"args", {{"path", folder + move.source}, {"dst", folder + move.destination}}},
               {"needs_approval", true},
               {"say", "Filing the review notes where they belong."}});
    }
    planner.queue_step(json{{"action", "done"}});
    account.queue_task(json{{"id", "t-move"}, {"goal", "Tidy up"}});

    sign_in_at_home(d, origin);

    std::size_t decided = 0;
    for (const MoveCase& move : HARD_MOVES) {
      SCOPED_TRACE(move.name);
      const std::string source = folder + move.source;
      const std::string destination = folder + move.destination;
      // The window of this step: its page has read the step's context.
      const std::string ready =
          "const p = document.getElementById('path');"
          "return !!p && (p.title || p.textContent) === " +
          js_string(source) + " && !!document.getElementById('dst');";
      ASSERT_EQ(wait_for_answer(d, "approval", ready, "false"), "true");
      EXPECT_EQ(d.call_js("approval", "return document.getElementById('verb').textContent;"),
                dump_json(json(language.move_word)));

      auto measured = parse_json(d.call_js("approval", MEASURE_DETAIL_JS));
      ASSERT_TRUE(measured && measured->is_object());
      EXPECT_EQ((*measured)["problems"], json::array());
      expect_shown_whole_or_shortened((*measured)["path"].get<std::string>(), source);
      expect_shown_whole_or_shortened((*measured)["dst"].get<std::string>(), "→ " + destination);
      EXPECT_EQ((*measured)["path_title"], source);
      EXPECT_EQ((*measured)["dst_title"], destination);

      const char* picture = std::getenv("MIRVAL_APPROVAL_PICTURE");
      if (picture && *picture && std::string_view(language.name) == "en" &&
          std::string_view(move.name) == "long") {
        EXPECT_TRUE(d.save_picture("approval", picture));
      }

      d.call_js("approval", "document.getElementById('refuse').click(); return true;");
      ASSERT_TRUE(planner.wait_for_step_requests(++decided + 1, std::chrono::seconds(60)));
    }
  });
}

const LanguageCase LANGUAGES[] = {
    {"en", "en", "MOVE"},
    {"pt", "pt_BR", "MOVER"},
    {"es", "es", "MOVER"},
};

INSTANTIATE_TEST_SUITE_P(Languages, GuiApprovalMove, ::testing::ValuesIn(LANGUAGES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::testing
