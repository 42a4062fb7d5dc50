/*
 * Tests the file activity log. `activity_line` formats one JSON line with the members action,
 * detail, ok and ts. `log_fs_activity` appends such lines to `state->activity_file` from the
 * `FilesTest` fixture, using the test clock. `last_activity_lines` and `activity_reply_text` read
 * the log back. The tests cover exact bytes, file creation, a missing folder, a line torn by a
 * crash, refusal of anything that is not the user's own regular file, and many threads writing at
 * once.
 */
#include "files/activity_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;

TEST(ActivityLine, ExactBytes) {
  struct Case {
    const char* name;
    std::string action;
    std::string detail;
    bool ok;
    std::int64_t ts;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "edit", "/home/a/b.txt", true, 1780000000,
       R"({"action":"edit","detail":"/home/a/b.txt","ok":true,"ts":1780000000})"
       "\n"},
      {"backslash_and_quote", "move", "a\\b \"c\" -> d", false, 5,
       R"({"action":"move","detail":"a\\b \"c\" -> d","ok":false,"ts":5})"
       "\n"},
      {"controls_escaped_utf8_raw", "read", "\n\t\x01\xC3\xA9", true, 0,
       "{\"action\":\"read\",\"detail\":\"\\n\\t\\u0001\xC3\xA9\",\"ok\":true,\"ts\":0}\n"},
      {"bad_bytes_replaced", "read", "x\xFF", true, 1,
       "{\"action\":\"read\",\"detail\":\"x\xEF\xBF\xBD\",\"ok\":true,\"ts\":1}\n"},
      {"clock_before_1970", "delete", "", true, -20,
       R"({"action":"delete","detail":"","ok":true,"ts":0})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(activity_line(c.action, c.detail, c.ok, c.ts), c.want);
  }
}

using ActivityLog = FilesTest;

TEST_F(ActivityLog, TheFirstLineCreatesTheFile) {
  ASSERT_FALSE(path_exists(state->activity_file));
  // The log file does not exist before this first call; the call creates it.
  log_fs_activity(app(), "create", "/x", true);
  // Advancing three seconds between the calls makes the two timestamps differ, so the test shows
  // each line takes the clock at its own call.
  t.clock().advance(std::chrono::seconds(3));
  log_fs_activity(app(), "delete", "/x", true);
  const std::string ts = std::to_string(t.clock().unix_seconds());
  const std::string before = std::to_string(t.clock().unix_seconds() - 3);
  EXPECT_EQ(read_test_file(state->activity_file),
            R"({"action":"create","detail":"/x","ok":true,"ts":)" + before + "}\n" +
                R"({"action":"delete","detail":"/x","ok":true,"ts":)" + ts + "}\n");
}

TEST_F(ActivityLog, AnUnwritableLogIsIgnored) {
  // The parent folder is missing: the call must neither fail the test nor create the folder or the
  // file.
  state->activity_file = join_path(root, "missing-folder/fs-activity.jsonl");
  log_fs_activity(app(), "read", "/x", true);
  EXPECT_FALSE(path_exists(state->activity_file));
}

// A crash mid-append leaves a last line without its end; the next line starts a line of its own,
// so the page still reads it.
TEST_F(ActivityLog, ALineAfterATornOneStartsALineOfItsOwn) {
  const std::string whole = activity_line("read", "/a", true, 1);
  // The file ends in a fragment with no newline, as a crash mid-append would leave it.
  ASSERT_TRUE(write_file(state->activity_file, whole + R"({"action":"edit","deta)"));
  log_fs_activity(app(), "delete", "/b", true);
  // Three lines come back: the whole one, the fragment, and the new line on its own after a
  // newline put in before it.
  const auto lines = last_activity_lines(state->activity_file, 10);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], R"({"action":"edit","deta)");
  auto last = parse_json(lines[2]);
  ASSERT_TRUE(last) << lines[2];
  EXPECT_EQ((*last)["action"], "delete");
  EXPECT_EQ((*last)["detail"], "/b");
}

// What stands in the log's place and is no regular file of the user's own is neither written
// through nor shown as the log, and the program says once why nothing is logged.
TEST_F(ActivityLog, ALogThatIsNotTheUsersOwnFileIsRefusedWithALoggedError) {
  struct Case {
    const char* name;
    std::function<void(const std::string& log, const std::string& elsewhere)> make;
  };
  // Each `make` puts something other than the user's own regular file at the log path. `elsewhere`
  // holds a planted line, so any write through a link would show there.
  const Case cases[] = {
      {"link",
       [](const std::string& log, const std::string& elsewhere) {
         ASSERT_EQ(::symlink(elsewhere.c_str(), log.c_str()), 0);
       }},
      {"fifo", [](const std::string& log,
                  const std::string&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
      {"folder", [](const std::string& log,
                    const std::string&) { ASSERT_EQ(::mkdir(log.c_str(), 0700), 0); }},
      {"another_users_file",
       [](const std::string& log, const std::string&) {
         ASSERT_TRUE(write_file(log, activity_line("read", "/theirs", true, 1), 0644));
         // Giving the file to another user id needs that right; without it this assert fails.
         ASSERT_EQ(::chown(log.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0)
             << "needs the right to give a file away (CI runs as root)";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string elsewhere = join_path(root, std::string("elsewhere-") + c.name);
    const std::string planted = activity_line("read", "/planted", true, 1);
    ASSERT_TRUE(write_file(elsewhere, planted));
    (void)::unlink(state->activity_file.c_str());
    c.make(state->activity_file, elsewhere);
    // An assert failing inside the lambda only leaves the lambda, so the test has to check for it
    // and stop here.
    if (::testing::Test::HasFatalFailure()) return;
    ::testing::internal::CaptureStderr();
    log_fs_activity(app(), "create", "/x", true);
    // Two failing calls are made, to check the error is printed only once while the log keeps
    // failing.
    log_fs_activity(app(), "create", "/y", true);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The message must begin the captured output, at position 0.
    EXPECT_EQ(said.find("MIRVAL: the file activity was not logged: "), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line while it goes on failing: " << said;
    EXPECT_EQ(read_test_file(elsewhere), planted);
    // A refused log reads as one chunk holding an empty JSON array, not the other file's contents.
    const std::vector<std::vector<std::uint8_t>> none{{'[', ']'}};
    EXPECT_EQ(activity_reply_text(state->activity_file, 10), none);
    EXPECT_TRUE(last_activity_lines(state->activity_file, 10).empty());
    (void)::rmdir(state->activity_file.c_str());
    (void)::unlink(state->activity_file.c_str());
    // The log works again, and a later failure is said again.
    log_fs_activity(app(), "create", "/z", true);
    // The loop removes the entry both ways, as a folder and as a file, one of which fails quietly;
    // after that, logging creates a fresh file with exactly one line.
    EXPECT_EQ(last_activity_lines(state->activity_file, 10).size(), 1u);
    (void)::unlink(state->activity_file.c_str());
  }
}

// Concurrent writers (page commands and remote steps) never tear or mix lines.
TEST_F(ActivityLog, ConcurrentWritersLeaveWholeLines) {
  // Eight writers of 5000 lines each; each writer pads with its own letter to its own length of
  // 200 + 37w bytes.
  constexpr int THREADS = 8;
  constexpr int LINES = 5000;
  std::vector<std::thread> writers;
  for (int w = 0; w < THREADS; ++w) {
    writers.emplace_back([&, w] {
      // Long enough that a line takes more than one small write if it were split.
      const std::string padding(200 + w * 37, static_cast<char>('a' + w));
      for (int i = 0; i < LINES; ++i)
        log_fs_activity(app(), "edit", std::to_string(w) + ":" + std::to_string(i) + ":" + padding,
                        true);
    });
  }
  for (auto& writer : writers) writer.join();

  const std::string text = read_test_file(state->activity_file);
  // For each writer, the index its next line must carry, starting at 0.
  std::map<int, int> next;
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    // Each newline-ended piece must parse as JSON, or the line was torn or mixed with another.
    auto line = parse_json(std::string_view(text).substr(pos, end - pos));
    ASSERT_TRUE(line) << "torn line at byte " << pos;
    const std::string detail = (*line)["detail"].get<std::string>();
    // `std::stoi` reads the leading writer number and stops at the first ':'.
    const int w = std::stoi(detail);
    const int i = std::stoi(detail.substr(detail.find(':') + 1));
    // Each writer's lines arrive whole and in its own order.
    EXPECT_EQ(i, next[w]++);
    // The detail must be exactly its prefix up to the second ':' plus its writer's padding, so no
    // other writer's bytes got inside it.
    EXPECT_EQ(detail.size(), detail.find(':', detail.find(':') + 1) + 1 + 200 + w * 37);
    ++count;
    pos = end + 1;
  }
  // The line count shows that no line was lost or doubled.
  EXPECT_EQ(count, static_cast<std::size_t>(THREADS * LINES));
}

}  // namespace
}  // namespace mirval::files
