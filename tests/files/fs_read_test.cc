/*
 * Tests the read-only page commands and the activity log tail. fs_read, fs_list and fs_stat are
 * checked for their errors, the size bound, replacement of invalid bytes, link handling and the
 * records they return; of these only a successful read is logged. The activity tests write the log
 * file directly and compare fs_activity's reply, last_activity_lines and activity_reply_text with
 * one another and with splitting the whole file. They vary limits, line ends, bad bytes and where
 * read blocks cut lines.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "files/activity_log.h"
#include "files/file_stat.h"
#include "files/fs_read.h"
#include "files/remote_files.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::write_test_file;

// Sets both the access and modification times to the given second; AT_SYMLINK_NOFOLLOW changes a
// link itself rather than its target, and a failed ASSERT returns only from this helper.
void set_mtime(const std::string& path, std::int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

using PageRead = FilesTest;

// MAX_PAGE_READ_BYTES is an inclusive bound: a file of exactly that size is read, one byte more is
// refused.
TEST_F(PageRead, ReadErrors) {
  write_test_file(at("limit.bin"), std::string(MAX_PAGE_READ_BYTES, 'a'));
  write_test_file(at("over.bin"), std::string(MAX_PAGE_READ_BYTES + 1, 'a'));
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  // A FIFO with no writer would block an open, so it must be refused as not a regular file before
  // any open.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"one_byte_over", at("over.bin"), "file too large"},
      {"folder", at("folder"), "Is a directory (os error 21)"},
      {"fifo_is_never_opened", at("fifo"), "not a regular file"},
      {"missing", at("missing.txt"), "path not found"},
      {"outside", "/etc/hostname", "outside authorized folders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(fs_read(app(), c.path)), c.want);
  }
  // Failed reads write nothing to the log.
  EXPECT_TRUE(log_lines().empty());
  auto exact = fs_read(app(), at("limit.bin"));
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(exact->get<std::string>().size(), MAX_PAGE_READ_BYTES);
}

// Invalid bytes are replaced, not refused: each of the two lone bytes becomes one replacement
// character, and the cut sequence at the end becomes one more.
TEST_F(PageRead, ReadReplacesBadBytesAndLogs) {
  write_test_file(at("mixed.txt"), "ok \xFF\xFE end \xE2\x82");
  ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
  // The .. component is resolved before the read, and the log records the resolved path.
  auto r = fs_read(app(), at("sub/../mixed.txt"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, json("ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD"));
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["action"], "read");
  // The resolved path, not the text the page sent.
  EXPECT_EQ(lines[0]["detail"], at("mixed.txt"));
}

TEST_F(PageRead, ListGivesOneRecordPerEntry) {
  write_test_file(at("dir/a.txt"), "12345");
  set_mtime(at("dir/a.txt"), 1'700'000'000);
  ASSERT_EQ(::mkdir(at("dir/sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(at("dir/sub").c_str(), at("dir/to-sub").c_str()), 0);
  ASSERT_EQ(::symlink(at("nowhere").c_str(), at("dir/dangling").c_str()), 0);
  auto r = fs_list(app(), at("dir"));
  ASSERT_TRUE(r) << r.error().message;
  // Four entries: the file, the folder, a link to the folder and a link to nothing.
  ASSERT_EQ(r->size(), 4u);
  // Indexes the records by name so the order of the listing does not matter.
  auto by_name = entries_by_name<json>(*r);
  // A record holds the full path, the name, is_dir, the size in bytes and the modification time in
  // Unix seconds.
  EXPECT_EQ(by_name["a.txt"], (json{{"path", at("dir/a.txt")},
                                    {"name", "a.txt"},
                                    {"is_dir", false},
                                    {"size", 5},
                                    {"modified", 1'700'000'000}}));
  EXPECT_EQ(by_name["sub"]["is_dir"], true);
  // Links are followed for the details.
  EXPECT_EQ(by_name["to-sub"]["is_dir"], true);
  // Details that cannot be read give zeros.
  EXPECT_EQ(by_name["dangling"], (json{{"path", at("dir/dangling")},
                                       {"name", "dangling"},
                                       {"is_dir", false},
                                       {"size", 0},
                                       {"modified", 0}}));
  // Listing is not logged.
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(PageRead, ListErrors) {
  write_test_file(at("file.txt"), "x");
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"a_file", at("file.txt"), "not a directory"},
      {"missing", at("missing"), "path not found"},
      {"outside", "/etc", "outside authorized folders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(fs_list(app(), c.path)), c.want);
  }
  // Listing the fixture's root succeeds; at this point it holds one entry.
  auto empty = fs_list(app(), root);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 1u);
}

// A modification time before the epoch is reported as 0 rather than negative, and a link is
// resolved to its target's path.
TEST_F(PageRead, StatFollowsLinksAndClampsOldTimes) {
  write_test_file(at("old.txt"), "abc");
  set_mtime(at("old.txt"), -86400);
  ASSERT_EQ(::symlink(at("old.txt").c_str(), at("link").c_str()), 0);
  auto r = fs_stat(app(), at("old.txt"));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["modified"], 0);
  EXPECT_EQ((*r)["size"], 3);
  auto link = fs_stat(app(), at("link"));
  ASSERT_TRUE(link);
  // The path resolves before the details are read.
  EXPECT_EQ((*link)["path"], at("old.txt"));
  EXPECT_EQ(error_of(fs_stat(app(), at("missing"))), "path not found");

  // With / authorized, its record has an empty name, since the root has no last component.
  state->folders.set({"/"});
  auto top = fs_stat(app(), "/");
  ASSERT_TRUE(top);
  EXPECT_EQ((*top)["name"], "");
  EXPECT_EQ((*top)["is_dir"], true);
}

TEST(FileStatRecord, KeepsItsDeclaredMemberOrder) {
  // Built with invalid bytes in path and name, then reassigned, so the written text reflects the
  // members as they are now.
  FileStat stat{"/a/\xFF.txt", "\xFF.txt", false, 12, 1'700'000'000};
  stat.path = "/a/b.txt";
  stat.name = "b.txt";
  // Fields are written in declaration order, path, name, is_dir, size, modified, whatever order
  // they were assigned in.
  EXPECT_EQ(write_stat_entry(stat),
            R"({"path":"/a/b.txt","name":"b.txt","is_dir":false,"size":12,"modified":1700000000})");
  // A path that cannot be read gives false and zeros, and its invalid byte is replaced in both
  // path and name when written.
  auto unreadable = stat_entry("/nonexistent/\xFF");
  EXPECT_EQ(write_stat_entry(unreadable),
            "{\"path\":\"/nonexistent/\xEF\xBF\xBD\",\"name\":\"\xEF\xBF\xBD\",\"is_dir\":false,"
            "\"size\":0,\"modified\":0}");
}

// The log written line by line, and what fs_activity gives back of it.
// A link in a listed folder shows its target's details only when the target passes the path
// check: what it points to outside is no more visible than an unreadable entry.
TEST_F(PageRead, ListingsShowNoDetailsOfLinkTargetsOutside) {
  mirval::testing::TempDir outside;
  write_test_file(outside.file("secret.bin"), std::string(4321, 's'));
  ASSERT_EQ(::mkdir(outside.file("dir").c_str(), 0755), 0);
  set_mtime(outside.file("secret.bin"), 1700000000);
  set_mtime(outside.file("dir"), 1700000000);
  write_test_file(at("mine.txt"), "1234567");
  set_mtime(at("mine.txt"), 1600000000);
  // A file under the app's own local data is outside the authorized folders too, so a link to it
  // shows no details either.
  write_test_file(t.local_file("token.bin"), std::string(99, 't'));
  ASSERT_EQ(::mkdir(at("links").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string target;
    bool is_dir;
    std::uint64_t size;
    std::uint64_t modified;
  };
  // Only file_inside shows real details; every other link shows false and zeros like a dangling
  // one, so even the folder outside does not show as a folder.
  const Case cases[] = {
      {"file_outside", outside.file("secret.bin"), false, 0, 0},
      {"folder_outside", outside.file("dir"), false, 0, 0},
      {"program_file", t.local_file("token.bin"), false, 0, 0},
      {"file_inside", at("mine.txt"), false, 7, 1600000000},
      {"dangling", at("nowhere"), false, 0, 0},
  };
  for (const auto& c : cases)
    ASSERT_EQ(::symlink(c.target.c_str(), at("links/" + std::string(c.name)).c_str()), 0);
  auto page = fs_list(app(), at("links"));
  ASSERT_TRUE(page) << page.error().message;
  // The remote list action over the same folder must hide the same details, reporting type as
  // "dir" or "file" in place of is_dir.
  auto remote = run_file_action(app(), "t1", "list", {{"path", at("links")}});
  ASSERT_TRUE(remote) << remote.error().message;
  auto by_name = entries_by_name<ordered_json>(*page);
  auto remote_by_name = entries_by_name<json>((*remote)["data"]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& entry = by_name[c.name];
    EXPECT_EQ(entry["path"], at("links/" + std::string(c.name)));
    EXPECT_EQ(entry["is_dir"], c.is_dir);
    EXPECT_EQ(entry["size"], c.size);
    EXPECT_EQ(entry["modified"], c.modified);
    const auto& listed = remote_by_name[c.name];
    EXPECT_EQ(listed["type"], c.is_dir ? "dir" : "file");
    EXPECT_EQ(listed["size"], c.size);
    EXPECT_EQ(listed["modified"], c.modified);
  }
}

class ActivityTail : public FilesTest {
 protected:
  // Round-trips the reply through its dumped text so comparisons see the JSON the page receives; a
  // failure is recorded and gives null.
  json tail(std::uint64_t limit) {
    auto r = fs_activity(app(), limit);
    EXPECT_TRUE(r);
    if (!r) return json();
    auto parsed = parse_json(dump_json(*r));
    EXPECT_TRUE(parsed) << dump_json(*r);
    return parsed ? *parsed : json();
  }
};

TEST_F(ActivityTail, GivesTheLastLinesOldestFirst) {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "line " + std::to_string(i) + "\n";
  write_test_file(state->activity_file, text);
  struct Case {
    const char* name;
    std::uint64_t limit;
    json want;
  };
  // A limit below the line count gives the last lines oldest first; 0 gives an empty array;
  // UINT64_MAX must still mean every line, not wrap to a small count.
  const Case cases[] = {
      {"three_of_ten", 3, json{"line 8", "line 9", "line 10"}},
      {"zero", 0, json::array()},
      {"more_than_there_are", 50, json::array()},
      {"huge", UINT64_MAX, json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json got = tail(c.limit);
    // Cases with an empty want and a positive limit expect all ten lines, oldest first.
    if (c.want.empty() && c.limit > 0) {
      ASSERT_EQ(got.size(), 10u);
      EXPECT_EQ(got.front(), "line 1");
      EXPECT_EQ(got.back(), "line 10");
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST_F(ActivityTail, SplitsLinesLikeTheFileHoldsThem) {
  struct Case {
    const char* name;
    std::string text;
    json want;
  };
  // Lines split at \n with a \r just before it dropped; a \r elsewhere stays; a last line without
  // \n still counts; one invalid byte empties the whole reply.
  const Case cases[] = {
      {"crlf", "a\r\nb\r\n", json{"a", "b"}},
      {"no_final_line_end", "a\nb", json{"a", "b"}},
      {"empty_line_inside", "a\n\nb\n", json{"a", "", "b"}},
      {"only_a_line_end", "\n", json{""}},
      {"empty_file", "", json::array()},
      {"bad_bytes", "a\n\xFF\n", json::array()},
      {"carriage_return_inside", "a\rb\n", json{"a\rb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_test_file(state->activity_file, c.text);
    EXPECT_EQ(tail(100), c.want);
  }
  // A missing log gives an empty array, not an error.
  ASSERT_EQ(::unlink(state->activity_file.c_str()), 0);
  EXPECT_EQ(tail(5), json::array());
}

// Anything but a regular file where the log should be gives no lines at once: a FIFO is not
// waited on, a device is not read.
TEST_F(ActivityTail, WhatIsNoFileGivesNoLines) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> arrange;
  };
  const Case cases[] = {
      {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"LinkToDevZero",
       [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
      {"Folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all clears what the previous case left, a folder included.
    std::filesystem::remove_all(state->activity_file);
    c.arrange(state->activity_file);
    // Even with the largest limit nothing is read from a FIFO, a device or a folder.
    auto reply = fs_activity(app(), SIZE_MAX);
    ASSERT_TRUE(reply);
    EXPECT_EQ(dump_json(*reply), "[]");
    EXPECT_TRUE(last_activity_lines(state->activity_file, 10).empty());
  }
  std::filesystem::remove_all(state->activity_file);
}

// A log past the read bound gives the lines of its last part only; the line cut by the bound is
// left out. The hole in the file reads as one line of zero bytes as long as the bound.
TEST_F(ActivityTail, ReadsOnlyTheLogsLastPart) {
  write_test_file(state->activity_file, "first\n");
  {
    UniqueFd fd(::open(state->activity_file.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    // Extends the file with a zero-filled hole to the read bound plus 4096 bytes; with the five
    // tail bytes the file is the bound plus 4101, so reading its last bound bytes starts 4101
    // bytes in, inside the zero run, and that cut line is dropped.
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(MAX_ACTIVITY_READ_BYTES) + 4096), 0);
    // Confirms the write lands at the new end, after the hole.
    ASSERT_EQ(::lseek(fd.get(), 0, SEEK_END), static_cast<off_t>(MAX_ACTIVITY_READ_BYTES) + 4096);
    const std::string tail = "\nA\nB\n";
    ASSERT_EQ(::write(fd.get(), tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  }
  auto reply = fs_activity(app(), SIZE_MAX);
  ASSERT_TRUE(reply);
  EXPECT_EQ(dump_json(*reply), R"(["A","B"])");
  EXPECT_EQ(last_activity_lines(state->activity_file, SIZE_MAX), (std::vector<std::string>{"A", "B"}));
  // A limit of 1 keeps only the last line.
  EXPECT_EQ(last_activity_lines(state->activity_file, 1), (std::vector<std::string>{"B"}));
  std::filesystem::remove(state->activity_file);
}

// Reading backwards block by block gives exactly what splitting the whole file would.
TEST_F(ActivityTail, MatchesTheWholeFileAcrossReadBlocks) {
  std::vector<std::string> lines;
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    // Lengths vary so that block edges fall everywhere within lines.
    std::string line = "entry " + std::to_string(i) + std::string(i % 97, 'x') + "\xC3\xA9";
    // And some lines run across several blocks.
    if (i % 1000 == 500) {
      for (int k = 0; line.size() < 150'000u + i; ++k) line += " y" + std::to_string(k);
    }
    lines.push_back(line);
    text += line + "\n";
  }
  // Both with and without a line end after the last line.
  for (bool final_end : {true, false}) {
    SCOPED_TRACE(final_end ? "final line end" : "no final line end");
    write_test_file(state->activity_file, final_end ? text : text.substr(0, text.size() - 1));
    // The largest limits ask for every line; none may wrap around to a small one.
    for (std::size_t limit : std::initializer_list<std::size_t>{
             1, 2, 50, 499, 500, 501, 1234, 2999, 3000, 3001, SIZE_MAX - 1, SIZE_MAX}) {
      SCOPED_TRACE(limit);
      auto got = last_activity_lines(state->activity_file, limit);
      // Expects the last n lines of the list, where n is the limit capped at the line count.
      const std::size_t n = std::min<std::size_t>(limit, lines.size());
      ASSERT_EQ(got.size(), n);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), lines.end() - static_cast<long>(n)));
    }
  }
}

// Joins the reply pieces in order so they can be compared with one dump of the whole array.
std::string joined(const std::vector<std::vector<std::uint8_t>>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text.append(piece.begin(), piece.end());
  return text;
}

// The reply text written straight from the log is, byte for byte, the array of the lines as
// values dumped, whatever the lines hold and wherever the read blocks cut them.
TEST_F(ActivityTail, ReplyTextIsTheLinesDumpedAsValues) {
  // Every ASCII byte but NUL and \n, so every control character that needs a JSON escape appears.
  std::string every_kind;
  for (int c = 1; c < 0x80; ++c)
    if (c != '\n') every_kind += static_cast<char>(c);
  const std::vector<std::string> samples = {
      R"({"action":"move","detail":"C:\\a \"b\" -> c","ok":true,"ts":1})",
      every_kind,
      "\xC3\xA9\xE2\x80\x94\xE6\x9D\xB1\xF0\x9F\x93\x88 \xE2\x80\xA8 \xE2\x80\xA9 \x7F",
      "",
      "tab\there\r",
      "\r",
      "quote\"quote\\\\\x1F\x01\x08\x0C",
  };
  std::string text;
  std::size_t at_edge = 0;
  for (int i = 0; i < 4000; ++i) {
    // Each line adds its index and up to 52 quotes, so lengths and escaping vary from line to
    // line.
    std::string line = samples[static_cast<std::size_t>(i) % samples.size()] + std::to_string(i) +
                       std::string(static_cast<std::size_t>(i % 53), '"');
    // One line across several read blocks, and multi-byte characters cut by block edges.
    if (i == 2000) line += std::string(200'000, '\\');
    // Pads so a line of p ends one byte before the next 64 KiB boundary and the three-byte
    // character after it starts on the boundary's last byte; from size 100 the edge is 65536,
    // 65434 p's are added, and the character takes bytes 65535 to 65537.
    if (i % 700 == 0) {
      const std::size_t edge = (text.size() / (64 * 1024) + 1) * 64 * 1024;
      if (edge > text.size() + 2) {
        text += std::string(edge - text.size() - 2, 'p') + "\n";
        text += "\xE6\x9D\xB1\n";
        ++at_edge;
      }
    }
    // Every third line ends with \r\n, mixing both line ends.
    text += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  // The padding must have fired more than three times, or the edge cases were not exercised.
  ASSERT_GT(at_edge, 3u);
  for (bool final_end : {true, false}) {
    SCOPED_TRACE(final_end ? "final line end" : "no final line end");
    write_test_file(state->activity_file, final_end ? text : text.substr(0, text.size() - 1));
    for (std::size_t limit : std::initializer_list<std::size_t>{0, 1, 2, 7, 1999, 2001, SIZE_MAX}) {
      SCOPED_TRACE(limit);
      auto reply = fs_activity(app(), limit);
      ASSERT_TRUE(reply);
      // The expected text is the lines from last_activity_lines dumped as a JSON array.
      ordered_json values = ordered_json::array();
      for (auto& line : last_activity_lines(state->activity_file, limit)) values.push_back(line);
      ASSERT_EQ(dump_json(*reply), dump_json(values));
      // Built in pieces on several threads, cut wherever a line begins.
      for (const ReplySplit split : {ReplySplit{1, 7}, ReplySplit{64 * 1024 - 3, 4}}) {
        SCOPED_TRACE(split.min_piece);
        ASSERT_EQ(joined(activity_reply_text(state->activity_file, limit, split)),
                  dump_json(values));
      }
    }
  }
}

// Where the log's last block holds few, long lines, its many short lines before them make it
// look shorter than it is: the reply is still only the last lines, and bytes that are not UTF-8
// before them still do not count.
TEST_F(ActivityTail, ReplyTextOfALogWhoseLastBlockMisleads) {
  std::string head;
  for (int i = 0; i < 5000; ++i) head += "s" + std::to_string(i) + (i == 10 ? "\xFF\n" : "\n");
  std::string tail;
  // Twelve 10,000-byte lines, each ending in a quote that needs escaping; the last block holds
  // only these few, so any limit above 12 has to reach back into the short lines.
  for (int i = 0; i < 12; ++i) tail += std::string(10'000, static_cast<char>('A' + i)) + "\"\n";
  write_test_file(state->activity_file, head + tail);
  for (std::size_t limit : std::initializer_list<std::size_t>{11, 12, 13, 20, 4000}) {
    SCOPED_TRACE(limit);
    auto reply = fs_activity(app(), limit);
    ASSERT_TRUE(reply);
    ordered_json values = ordered_json::array();
    for (auto& line : last_activity_lines(state->activity_file, limit)) values.push_back(line);
    ASSERT_EQ(values.size(), limit);
    EXPECT_EQ(dump_json(*reply), dump_json(values));
    EXPECT_EQ(joined(activity_reply_text(state->activity_file, limit, {1, 5})), dump_json(values));
  }
}

// Bytes that are not UTF-8 in the part read give no lines, wherever they are; outside it they
// are never looked at.
TEST_F(ActivityTail, BadBytesInThePartReadGiveNoLines) {
  // One byte short of 64 KiB, so the character after the fill is cut by a read block's edge.
  const std::string block_fill(64 * 1024 - 1, 'b');
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t limit;
    json want;
  };
  // With limit 2 the line with the cut sequence is never read and does not matter; with limit 3 it
  // is read and empties the reply.
  const Case cases[] = {
      {"last_line", "a\nb\xFF\n", 5, json::array()},
      {"first_line_read", "a\xC3\nb\nc\n", 3, json::array()},
      {"first_line_not_read", "a\xC3\nb\nc\n", 2, json{"b", "c"}},
      {"cut_sequence_at_line_end", "a\xE6\x9D\nb\n", 5, json::array()},
      {"surrogate", "\xED\xA0\x80\n", 1, json::array()},
      {"overlong", "\xC0\xAF\n", 1, json::array()},
      {"no_final_line_end", "a\nb\xF5", 5, json::array()},
      // A character cut by the read block's edge, valid and not.
      {"valid_across_block_edge", block_fill + "\xE6\x9D\xB1\n", 1,
       json{block_fill + "\xE6\x9D\xB1"}},
      {"bad_across_block_edge", block_fill + "\xE6\x9D\x41\n", 1, json::array()},
      {"bad_in_long_carried_line", std::string(200'000, 'c') + "\xFF" + "c\nd\n", 2, json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_test_file(state->activity_file, c.text);
    // The page reply, the line list and the pieced reply text must agree on every case.
    EXPECT_EQ(tail(c.limit), c.want);
    auto reply = fs_activity(app(), c.limit);
    ASSERT_TRUE(reply);
    ordered_json values = ordered_json::array();
    for (auto& line : last_activity_lines(state->activity_file, c.limit)) values.push_back(line);
    EXPECT_EQ(dump_json(*reply), dump_json(values));
    EXPECT_EQ(joined(activity_reply_text(state->activity_file, c.limit, {1, 3})),
              dump_json(values));
  }
}

}  // namespace
}  // namespace mirval::files
