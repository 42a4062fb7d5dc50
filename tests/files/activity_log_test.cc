#include "files/activity_log.h"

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
  log_fs_activity(app(), "create", "/x", true);
  t.clock().advance(std::chrono::seconds(3));
  log_fs_activity(app(), "delete", "/x", true);
  const std::string ts = std::to_string(t.clock().unix_seconds());
  const std::string before = std::to_string(t.clock().unix_seconds() - 3);
  EXPECT_EQ(read_test_file(state->activity_file),
            R"({"action":"create","detail":"/x","ok":true,"ts":)" + before + "}\n" +
                R"({"action":"delete","detail":"/x","ok":true,"ts":)" + ts + "}\n");
}

TEST_F(ActivityLog, AnUnwritableLogIsIgnored) {
  state->activity_file = join_path(root, "missing-folder/fs-activity.jsonl");
  log_fs_activity(app(), "read", "/x", true);
  EXPECT_FALSE(path_exists(state->activity_file));
}

// Concurrent writers (page commands and remote steps) never tear or mix lines.
TEST_F(ActivityLog, ConcurrentWritersLeaveWholeLines) {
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
  std::map<int, int> next;
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    auto line = parse_json(std::string_view(text).substr(pos, end - pos));
    ASSERT_TRUE(line) << "torn line at byte " << pos;
    const std::string detail = (*line)["detail"].get<std::string>();
    const int w = std::stoi(detail);
    const int i = std::stoi(detail.substr(detail.find(':') + 1));
    // Each writer's lines arrive whole and in its own order.
    EXPECT_EQ(i, next[w]++);
    EXPECT_EQ(detail.size(), detail.find(':', detail.find(':') + 1) + 1 + 200 + w * 37);
    ++count;
    pos = end + 1;
  }
  EXPECT_EQ(count, static_cast<std::size_t>(THREADS * LINES));
}

}  // namespace
}  // namespace mirval::files
