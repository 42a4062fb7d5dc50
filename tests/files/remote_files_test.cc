/*
 * Tests the remote file actions (search, list, read, create, mkdir, edit, move, delete) as called
 * through run_file_action for one fixed task, checking the exact JSON answers, the error texts,
 * the log lines, and the files left on disk. The RemoteFiles fixture adds helpers on top of
 * FilesTest: one that forwards each call with the task id, and others that find edit copies under
 * "file-history", fix modification times, and read sizes or inodes. Most tests make files, run one
 * or more actions, then check three things in turn: the result or error text, the files on disk,
 * and log_lines(). A refusal leaves no log line. Only a success, or a read that turns out binary,
 * is logged.
 */
#include "files/remote_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "files/backups.h"
#include "files/path_check.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::write_test_file;

// Task id given to every run() call. It is a plain name, so task_history_folder keeps it
// unchanged, and edit copies land in history(TASK).
constexpr const char* TASK = "task-7";

// Fixture adding action and file-inspection helpers to FilesTest. Every action in these tests goes
// through run() with the same task id, except in EditCopiesGoToTheTasksOwnFolder.
class RemoteFiles : public FilesTest {
 protected:
  // Runs one named action with its JSON arguments for TASK. It returns either the action's JSON
  // answer or an error, which the tests read through error_of.
  Result<json> run(std::string_view action, const json& args) {
    return run_file_action(app(), TASK, action, args);
  }
  // Path of one folder directly under the local "file-history" folder, where edit copies are kept
  // per task.
  std::string history(std::string_view folder) const {
    return join_path(t.local_file("file-history"), folder);
  }
  // Every path below "file-history", at any depth. Passing an error_code means that a missing
  // "file-history" folder gives an empty list instead of throwing, which is how the tests show
  // that no copy was made.
  std::vector<std::string> history_entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(t.local_file("file-history"), ec))
      out.push_back(e.path().string());
    return out;
  }
  std::string ts() { return std::to_string(t.clock().unix_seconds()); }
  // Sets both the access and modification times to the given seconds. AT_SYMLINK_NOFOLLOW means
  // that on a link only the link's own times change.
  static void set_mtime(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // File size as stat sees it, following links. For a folder this depends on the filesystem, so
  // expected folder sizes are read here, not hard-coded.
  static std::uint64_t size_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<std::uint64_t>(st.st_size);
  }
  // Inode of the name itself (lstat does not follow links). Comparing it before and after an edit
  // shows whether the name now points to a new file.
  static ino_t inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_ino;
  }
};

// The eight actions one after another on one folder: each answers with its own shape and leaves
// one log line with its own word.
TEST_F(RemoteFiles, EachActionAnswersWithItsShape) {
  // Five bytes of content and a fixed modification time make the expected "size":5 and
  // "modified":1700000000 exact.
  write_test_file(at("work/notes.txt"), "draft");
  set_mtime(at("work/notes.txt"), 1'700'000'000);
  // One step: the action, its arguments, the exact dumped JSON answer, and the "detail" its log
  // line must carry.
  struct Case {
    const char* action;
    json args;
    std::string want;  // the result as JSON text
    std::string detail;
  };
  // Order matters: read sees "draft" before edit replaces it, new.txt and sub exist before the
  // move, and delete of sub takes the moved new.txt with it to the trash.
  const Case cases[] = {
      {"search",
       {{"path", at("work")}, {"query", "NOTES"}},
       R"({"data":[{"name":"notes.txt","path":")" + at("work/notes.txt") +
           R"(","size":5,"type":"file"}]})",
       at("work")},
      {"list",
       {{"path", at("work")}},
       R"({"data":[{"modified":1700000000,"name":"notes.txt","size":5,"type":"file"}]})",
       at("work")},
      {"read", {{"path", at("work/notes.txt")}}, R"({"text":"draft"})", at("work/notes.txt")},
      {"create", {{"path", at("work/new.txt")}, {"content", "fresh"}}, "{}", at("work/new.txt")},
      {"mkdir", {{"path", at("work/sub")}}, "{}", at("work/sub")},
      {"edit", {{"path", at("work/notes.txt")}, {"content", "final"}}, "{}", at("work/notes.txt")},
      {"move",
       {{"path", at("work/new.txt")}, {"dst", at("work/sub/new.txt")}},
       "{}",
       at("work/new.txt") + " -> " + at("work/sub/new.txt")},
      {"delete", {{"path", at("work/sub")}}, "{}", at("work/sub")},
  };
  // After each step, the last log line must belong to that step, so one line is added per
  // successful action.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto r = run(c.action, c.args);
    ASSERT_TRUE(r) << r.error().message;
    // Compared as dumped text, so the member order in answers (alphabetical, as dump_json gives
    // it) is part of what is checked.
    EXPECT_EQ(dump_json(*r), c.want);
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (json{{"action", c.action},
                                  {"detail", c.detail},
                                  {"ok", true},
                                  {"ts", t.clock().unix_seconds()}}));
  }
  // Eight actions, eight lines: none of them wrote an extra line.
  EXPECT_EQ(log_lines().size(), std::size(cases));
  EXPECT_EQ(read_test_file(at("work/notes.txt")), "final");
  // Edit kept the pre-edit content "draft" in the task's history folder, under the
  // timestamp-prefixed name.
  EXPECT_EQ(read_test_file(join_path(history(TASK), ts() + "-notes.txt")), "draft");
  // Deleting the folder sub kept its contents together in the trash, including the file moved
  // there earlier.
  EXPECT_EQ(read_test_file(join_path(platform().headless_trash().trash_dir(), "sub/new.txt")),
            "fresh");
}

TEST_F(RemoteFiles, UnknownActionsDoNothing) {
  write_test_file(at("a.txt"), "hello");
  // Names must match exactly: a different case, a trailing space, an empty name, or a prefix is
  // unknown. The dst argument makes sure that a name like "rename" does not act as move.
  for (const char* action : {"Read", "rename", "", "READ", "read ", "fs_read"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(error_of(run(action, {{"path", at("a.txt")}, {"dst", at("b.txt")}})),
              "unknown action");
  }
  // An unknown action touches nothing and logs nothing.
  EXPECT_EQ(read_test_file(at("a.txt")), "hello");
  EXPECT_FALSE(path_exists(at("b.txt")));
  EXPECT_TRUE(log_lines().empty());
}

// Each action with the arguments it is missing or given in the wrong kind: the path check's
// texts, and no log line.
TEST_F(RemoteFiles, PathsAreCheckedBeforeAnyAction) {
  // Each case names the error text expected before any action runs. Actions on an existing path
  // report PATH_NOT_FOUND when the path is absent or not a string, while create, mkdir and a
  // move's dst, which name something new, report INVALID_PATH. Arguments that are not an object
  // count as having no path.
  write_test_file(at("a.txt"), "hello");
  mirval::testing::TempDir outside;
  write_test_file(outside.file("o.txt"), "outside");
  struct Case {
    const char* name;
    const char* action;
    json args;
    std::string want;
  };
  const Case cases[] = {
      {"search_missing", "search", json::object(), PATH_NOT_FOUND},
      {"list_missing", "list", json::object(), PATH_NOT_FOUND},
      {"read_missing", "read", json::object(), PATH_NOT_FOUND},
      {"edit_missing", "edit", {{"content", "x"}}, PATH_NOT_FOUND},
      {"move_missing", "move", {{"dst", at("b.txt")}}, PATH_NOT_FOUND},
      {"delete_missing", "delete", json::object(), PATH_NOT_FOUND},
      {"create_missing", "create", {{"content", "x"}}, INVALID_PATH},
      {"mkdir_missing", "mkdir", json::object(), INVALID_PATH},
      {"path_null", "read", {{"path", nullptr}}, PATH_NOT_FOUND},
      {"path_number", "read", {{"path", 5}}, PATH_NOT_FOUND},
      {"path_array", "delete", {{"path", json::array({at("a.txt")})}}, PATH_NOT_FOUND},
      {"args_not_an_object", "read", json::array({at("a.txt")}), PATH_NOT_FOUND},
      {"args_null", "mkdir", nullptr, INVALID_PATH},
      {"move_without_dst", "move", {{"path", at("a.txt")}}, INVALID_PATH},
      {"move_dst_number", "move", {{"path", at("a.txt")}, {"dst", 1}}, INVALID_PATH},
      {"no_such_file", "read", {{"path", at("nothing.txt")}}, PATH_NOT_FOUND},
      {"create_in_missing_folder", "create", {{"path", at("no/b.txt")}}, PARENT_NOT_FOUND},
      {"mkdir_two_levels", "mkdir", {{"path", at("no/new")}}, PARENT_NOT_FOUND},
      {"read_outside", "read", {{"path", outside.file("o.txt")}}, OUTSIDE_FOLDERS},
      {"read_dotdot_outside",
       "read",
       {{"path", at("../" + std::filesystem::path(outside.path()).filename().string() + "/o.txt")}},
       OUTSIDE_FOLDERS},
      {"create_outside", "create", {{"path", outside.file("n.txt")}}, OUTSIDE_FOLDERS},
      {"move_to_outside",
       "move",
       {{"path", at("a.txt")}, {"dst", outside.file("moved.txt")}},
       OUTSIDE_FOLDERS},
      {"list_program_folder", "list", {{"path", t.local_dir()}}, OUTSIDE_FOLDERS},
  };
  // The program's folder inside the authorized one must still be out of reach.
  state->folders.set({root, *canonical_path(t.local_dir() + "/..")});
  // Only the error text is checked per case; the checks after the loop show that no case changed a
  // file or wrote a log line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(run(c.action, c.args)), c.want);
  }
  EXPECT_EQ(read_test_file(at("a.txt")), "hello");
  // The create and move refused as outside the folders left nothing in the outside folder.
  EXPECT_FALSE(path_exists(outside.file("n.txt")));
  EXPECT_FALSE(path_exists(outside.file("moved.txt")));
  EXPECT_TRUE(log_lines().empty());
}

// Covers a regular file, a folder, a link to the folder, and a dangling link, with fixed times so
// every "modified" value is known.
TEST_F(RemoteFiles, ListGivesEntriesWithTheirMembersInKeyOrder) {
  write_test_file(at("docs/a.txt"), "hello");
  ASSERT_TRUE(create_dirs(at("docs/sub")));
  ASSERT_EQ(::symlink("sub", at("docs/link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", at("docs/dangling").c_str()), 0);
  set_mtime(at("docs/a.txt"), 1'700'000'000);
  set_mtime(at("docs/sub"), 1'600'000'000);
  // Expected folder size, read from the filesystem.
  const std::string dir_size = std::to_string(size_of(at("docs/sub")));
  auto listed = run("list", {{"path", at("docs")}});
  ASSERT_TRUE(listed) << listed.error().message;
  // The answer has only the "data" member.
  EXPECT_EQ(listed->size(), 1u);
  std::vector<std::string> entries;
  for (const auto& e : (*listed)["data"]) entries.push_back(dump_json(e));
  // Directory order is not fixed, so entries are sorted as text. "modified":0 sorts first, and
  // link comes before sub because both share 1600000000.
  std::sort(entries.begin(), entries.end());
  // Links are followed for the details; a dangling one has none.
  EXPECT_EQ(entries,
            (std::vector<std::string>{
                R"({"modified":0,"name":"dangling","size":0,"type":"file"})",
                R"({"modified":1600000000,"name":"link","size":)" + dir_size + R"(,"type":"dir"})",
                R"({"modified":1600000000,"name":"sub","size":)" + dir_size + R"(,"type":"dir"})",
                R"({"modified":1700000000,"name":"a.txt","size":5,"type":"file"})",
            }));
  // One successful list gives exactly one log line.
  EXPECT_EQ(log_lines(), (std::vector<json>{{{"action", "list"},
                                             {"detail", at("docs")},
                                             {"ok", true},
                                             {"ts", t.clock().unix_seconds()}}}));
}

// A regular file and a FIFO are both refused as "not a directory", and neither refusal is logged.
TEST_F(RemoteFiles, ListRefusesWhatIsNotAFolder) {
  write_test_file(at("a.txt"), "hello");
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  EXPECT_EQ(error_of(run("list", {{"path", at("a.txt")}})), "not a directory");
  EXPECT_EQ(error_of(run("list", {{"path", at("fifo")}})), "not a directory");
  EXPECT_TRUE(log_lines().empty());
}

// The parent of the program's local folder is authorized, so the program's folder is one of its
// entries. The list must leave it out, leaving only mine.txt.
TEST_F(RemoteFiles, ListHidesTheProgramsOwnFolder) {
  const std::string parent = *canonical_path(t.local_dir() + "/..");
  state->folders.set({root, parent});
  write_test_file(join_path(parent, "mine.txt"), "x");
  auto listed = run("list", {{"path", parent}});
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> names;
  for (const auto& e : (*listed)["data"]) names.push_back(e["name"].get<std::string>());
  EXPECT_EQ(names, std::vector<std::string>{"mine.txt"});
}

// The caps: 600 entries list as 500, 250 matches search as 200.
TEST_F(RemoteFiles, ListAndSearchStopAtTheirLimits) {
  // 600 files, 100 more than the list limit. Which 500 are returned is not checked.
  for (int i = 0; i < 600; ++i) write_test_file(at("many/f" + std::to_string(i) + ".txt"), "");
  auto listed = run("list", {{"path", at("many")}});
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ((*listed)["data"].size(), MAX_REMOTE_LIST_ENTRIES);
  EXPECT_EQ(MAX_REMOTE_LIST_ENTRIES, 500u);

  // 250 matching names plus one that does not match. The query "MATCH" matches "Match-" because
  // case is ignored.
  for (int i = 0; i < 250; ++i) write_test_file(at("hits/Match-" + std::to_string(i) + ".txt"), "");
  write_test_file(at("hits/other.txt"), "");
  auto found = run("search", {{"path", at("hits")}, {"query", "MATCH"}});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ((*found)["data"].size(), MAX_REMOTE_SEARCH_MATCHES);
  EXPECT_EQ(MAX_REMOTE_SEARCH_MATCHES, 200u);
  // Every returned entry is a match, so the cap counts matches, not walked entries.
  for (const auto& m : (*found)["data"])
    EXPECT_TRUE(m["name"].get<std::string>().starts_with("Match-")) << m;

  // Under the limits, every entry comes back.
  auto few = run("search", {{"path", at("hits")}, {"query", "other"}});
  // Under the limit, the single "other" match comes back.
  ASSERT_TRUE(few);
  EXPECT_EQ((*few)["data"].size(), 1u);
  // Capped results are still successes and are logged like any other.
  EXPECT_EQ(logged_actions(), (std::vector<std::string>{"list", "search", "search"}));
}

// The query "rEpOrT" matches both "Report.TXT" and the folder "reports" whatever their case;
// "notes.md" does not. Search entries carry name, path, size and type, but no "modified".
TEST_F(RemoteFiles, SearchGivesMatchesWithTheirMembersInKeyOrder) {
  write_test_file(at("tree/Report.TXT"), "12345678");
  ASSERT_TRUE(create_dirs(at("tree/reports")));
  write_test_file(at("tree/notes.md"), "");
  auto found = run("search", {{"path", at("tree")}, {"query", "rEpOrT"}});
  ASSERT_TRUE(found) << found.error().message;
  std::vector<std::string> matches;
  for (const auto& m : (*found)["data"]) matches.push_back(dump_json(m));
  std::sort(matches.begin(), matches.end());
  EXPECT_EQ(matches, (std::vector<std::string>{
                         R"({"name":"Report.TXT","path":")" + at("tree/Report.TXT") +
                             R"(","size":8,"type":"file"})",
                         R"({"name":"reports","path":")" + at("tree/reports") + R"(","size":)" +
                             std::to_string(size_of(at("tree/reports"))) + R"(,"type":"dir"})",
                     }));
  // The answer has only the "data" member.
  EXPECT_EQ(found->size(), 1u);

  // An empty query matches everything, the starting folder first; a file is a walk of one.
  auto all = run("search", {{"path", at("tree")}});
  // Four entries: tree itself, Report.TXT, reports and notes.md.
  ASSERT_TRUE(all);
  ASSERT_EQ((*all)["data"].size(), 4u);
  EXPECT_EQ((*all)["data"][0]["path"], at("tree"));
  EXPECT_EQ((*all)["data"][0]["name"], "tree");
  // When the starting path is a file, the result is that file alone.
  auto one = run("search", {{"path", at("tree/notes.md")}, {"query", "NOTES"}});
  ASSERT_TRUE(one);
  ASSERT_EQ((*one)["data"].size(), 1u);
  EXPECT_EQ((*one)["data"][0]["type"], "file");
  // No match is still a success, with an empty array.
  auto none = run("search", {{"path", at("tree")}, {"query", "zzz"}});
  ASSERT_TRUE(none);
  EXPECT_EQ(dump_json(*none), R"({"data":[]})");
  // The search log line's detail is the starting folder, not any match.
  EXPECT_EQ(log_lines().back()["detail"], at("tree"));
}

// Characters, not bytes: a text of 20,000 characters of one to four bytes each comes back as its
// first 15,000, whole.
TEST_F(RemoteFiles, ReadKeepsTheFirstCharactersOfTheText) {
  // Pieces of 1, 2, 3 and 4 bytes, cycled, so each 4 characters take 10 bytes.
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += pieces[i % 4];
  write_test_file(at("long.txt"), text);
  auto read = run("read", {{"path", at("long.txt")}});
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), 1u);
  const std::string got = (*read)["text"].get<std::string>();
  // 15000 characters are kept, cut on a character boundary.
  EXPECT_EQ(count_scalars(got), MAX_REMOTE_READ_CHARS);
  EXPECT_EQ(MAX_REMOTE_READ_CHARS, 15'000u);
  EXPECT_EQ(got, truncate_scalars(text, 15'000));
  // 15000 characters are 3750 cycles of 10 bytes, so 37500 bytes.
  EXPECT_EQ(got.size(), 15'000u / 4 * (1 + 2 + 3 + 4));

  struct Case {
    const char* name;
    std::string bytes;
  };
  // Texts that stay whole: empty, exactly 15000 one-byte characters, and 14999 one-byte characters
  // plus one three-byte character. The last is 15000 characters in 15002 bytes, showing that the
  // limit counts characters.
  const Case whole[] = {
      {"empty", ""},
      {"exactly_the_limit", std::string(15'000, 'x')},
      {"one_under", std::string(14'999, 'x') + "\xE6\x97\xA5"},
  };
  for (const auto& c : whole) {
    SCOPED_TRACE(c.name);
    write_test_file(at("t.txt"), c.bytes);
    auto r = run("read", {{"path", at("t.txt")}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)["text"], c.bytes);
  }
  // 15001 characters: the last character is dropped, leaving only the x's.
  auto over = std::string(15'000, 'x') + "\xE6\x97\xA5";
  write_test_file(at("t.txt"), over);
  EXPECT_EQ((*run("read", {{"path", at("t.txt")}}))["text"], std::string(15'000, 'x'));
  const auto lines = log_lines();
  // Five reads, five log lines: long.txt, the three whole texts, and the one over the limit.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], (json{{"action", "read"},
                            {"detail", at("long.txt")},
                            {"ok", true},
                            {"ts", t.clock().unix_seconds()}}));
}

// One byte that is not UTF-8 anywhere in the file, far past the characters kept included.
TEST_F(RemoteFiles, ReadOfBytesThatAreNotTextIsBinary) {
  // 400000 bytes with one bad byte at 399990, far past the 15000 characters kept. It still makes
  // the read binary, so the whole file is checked, not just the kept text.
  std::string late(400'000, 'x');
  late[399'990] = '\xFF';
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"one_bad_byte", "\x80"},
      {"latin1", "caf\xE9"},
      {"bad_byte_past_the_kept_text", late},
      {"cut_last_character", std::string(20'000, 'x') + "\xE2\x82"},
      {"surrogate", "\xED\xA0\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_test_file(at("b.bin"), c.bytes);
    // A binary result is an error, yet it is logged with ok false.
    EXPECT_EQ(error_of(run("read", {{"path", at("b.bin")}})), "binary");
  }
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (const auto& line : lines) {
    EXPECT_EQ(line["action"], "read");
    EXPECT_EQ(line["detail"], at("b.bin"));
    EXPECT_EQ(line["ok"], false);
  }
}

// Each of these refusals happens before any log line is written.
TEST_F(RemoteFiles, ReadRefusesFoldersFifosAndDevicesWithoutALogLine) {
  ASSERT_TRUE(create_dirs(at("dir")));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  // A folder gets the system's EISDIR text.
  EXPECT_EQ(error_of(run("read", {{"path", at("dir")}})), Error::from_errno(EISDIR).message);
  // Opening a FIFO for reading would wait for a writer; it is never opened.
  EXPECT_EQ(error_of(run("read", {{"path", at("fifo")}})), "not a regular file");
  // A link to a device resolves to the device, outside the folder.
  ASSERT_EQ(::symlink("/dev/zero", at("zero").c_str()), 0);
  // The link's target is outside the authorized folders, so it is refused as outside before its
  // type is looked at.
  EXPECT_EQ(error_of(run("read", {{"path", at("zero")}})), OUTSIDE_FOLDERS);
  state->folders.set({root, "/dev"});
  // Once /dev is authorized, the device itself is refused by type, not by place.
  EXPECT_EQ(error_of(run("read", {{"path", "/dev/zero"}})), "not a regular file");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(RemoteFiles, CreateWritesANewFileOnly) {
  // Non-ASCII content is written byte for byte.
  auto made = run("create", {{"path", at("new.txt")}, {"content", "gr\xC3\xBC\xC3\x9F"}});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(dump_json(*made), "{}");
  EXPECT_EQ(read_test_file(at("new.txt")), "gr\xC3\xBC\xC3\x9F");
  // Content that is not a string (42) gives an empty file.
  ASSERT_TRUE(run("create", {{"path", at("empty.txt")}, {"content", 42}}));
  EXPECT_EQ(read_test_file(at("empty.txt")), "");
  // Both creates are logged, in order.
  EXPECT_EQ(log_lines(), (std::vector<json>{{{"action", "create"},
                                             {"detail", at("new.txt")},
                                             {"ok", true},
                                             {"ts", t.clock().unix_seconds()}},
                                            {{"action", "create"},
                                             {"detail", at("empty.txt")},
                                             {"ok", true},
                                             {"ts", t.clock().unix_seconds()}}}));
}

// Whatever is at the name, a link to a file outside the folders or a dangling link included,
// stays as it was.
TEST_F(RemoteFiles, CreateAndMkdirRefuseAnExistingName) {
  mirval::testing::TempDir outside;
  write_test_file(at("file.txt"), "keep");
  ASSERT_TRUE(create_dirs(at("folder")));
  ASSERT_EQ(::symlink(outside.file("target.txt").c_str(), at("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  for (const char* action : {"create", "mkdir"}) {
    // "folder/" checks that a trailing slash does not slip past the existing folder. The same
    // arguments are given to both actions.
    for (const char* name : {"file.txt", "folder", "dangling", "fifo", "folder/"}) {
      SCOPED_TRACE(std::string(action) + " " + name);
      EXPECT_EQ(error_of(run(action, {{"path", at(name)}, {"content", "new"}})), "exists");
    }
  }
  EXPECT_EQ(read_test_file(at("file.txt")), "keep");
  // The dangling link was not followed, so its outside target was never made.
  EXPECT_FALSE(path_exists(outside.file("target.txt")));
  EXPECT_TRUE(log_lines().empty());
}

// A trailing slash is accepted, and the log detail is the resolved path, without the slash.
TEST_F(RemoteFiles, MkdirMakesOneFolder) {
  auto made = run("mkdir", {{"path", at("new/")}});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(dump_json(*made), "{}");
  EXPECT_TRUE(std::filesystem::is_directory(at("new")));
  EXPECT_EQ(log_lines(), (std::vector<json>{{{"action", "mkdir"},
                                             {"detail", at("new")},
                                             {"ok", true},
                                             {"ts", t.clock().unix_seconds()}}}));
}

TEST_F(RemoteFiles, EditReplacesTheFileAndKeepsACopyUnderTheTask) {
  write_test_file(at("a.txt"), "old text");
  // Mode 0640 and a hard link to the same inode, both checked after the edit.
  ASSERT_EQ(::chmod(at("a.txt").c_str(), 0640), 0);
  ASSERT_EQ(::link(at("a.txt").c_str(), at("hard.txt").c_str()), 0);
  const ino_t before = inode(at("a.txt"));
  auto edited = run("edit", {{"path", at("a.txt")}, {"content", "new text"}});
  ASSERT_TRUE(edited) << edited.error().message;
  EXPECT_EQ(dump_json(*edited), "{}");
  EXPECT_EQ(read_test_file(at("a.txt")), "new text");
  // A new file took the name: the old one was never truncated in place.
  EXPECT_NE(inode(at("a.txt")), before);
  EXPECT_EQ(read_test_file(at("hard.txt")), "old text");
  // The new file still has the old file's permission bits.
  EXPECT_EQ(std::filesystem::status(at("a.txt")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  // The old content is copied into the task's history folder, named with the timestamp.
  EXPECT_EQ(read_test_file(join_path(history(TASK), ts() + "-a.txt")), "old text");
  EXPECT_EQ(log_lines(), (std::vector<json>{{{"action", "edit"},
                                             {"detail", at("a.txt")},
                                             {"ok", true},
                                             {"ts", t.clock().unix_seconds()}}}));
  // A missing content writes an empty file.
  ASSERT_TRUE(run("edit", {{"path", at("a.txt")}}));
  EXPECT_EQ(read_test_file(at("a.txt")), "");
}

TEST_F(RemoteFiles, EditOfAMissingFileMakesNoCopy) {
  // A missing file is refused before any copy is made, and nothing is created.
  EXPECT_EQ(error_of(run("edit", {{"path", at("missing.txt")}, {"content", "x"}})), PATH_NOT_FOUND);
  EXPECT_FALSE(path_exists(at("missing.txt")));
  // No history folder exists at all.
  EXPECT_TRUE(history_entries().empty());
  ASSERT_TRUE(create_dirs(at("dir")));
  // A folder gets the system's EISDIR text.
  EXPECT_EQ(error_of(run("edit", {{"path", at("dir")}, {"content", "x"}})),
            Error::from_errno(EISDIR).message);
  EXPECT_TRUE(log_lines().empty());
}

// However the service names its task, the copies land directly inside "file-history".
TEST_F(RemoteFiles, EditCopiesGoToTheTasksOwnFolder) {
  write_test_file(at("a.txt"), "v1");
  // Task ids with ".." or a slash go through task_history_folder, so their copies stay one level
  // inside "file-history". The edit content is the task id, which shows which edit wrote which
  // copy.
  for (const char* task : {"../../escape", "a/b"}) {
    ASSERT_TRUE(run_file_action(app(), task, "edit", {{"path", at("a.txt")}, {"content", task}}));
  }
  auto entries = history_entries();
  std::sort(entries.begin(), entries.end());
  // Exactly two folders and one copy in each, with nothing nested deeper and nothing outside.
  std::vector<std::string> want = {
      history(task_history_folder("../../escape")),
      join_path(history(task_history_folder("../../escape")), ts() + "-a.txt"),
      history(task_history_folder("a/b")),
      join_path(history(task_history_folder("a/b")), ts() + "-a.txt"),
  };
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entries, want);
  // The first edit wrote "../../escape" into a.txt, so the second task's copy holds that text.
  EXPECT_EQ(read_test_file(join_path(history(task_history_folder("a/b")), ts() + "-a.txt")),
            "../../escape");
}

// Names are kept when plain. Otherwise they become "sha256-" plus 64 hex characters, 71 in all.
// 200 bytes is still plain; 201 is hashed.
TEST(TaskHistoryFolder, KeepsPlainNamesAndHashesTheRest) {
  const std::string max_plain(200, 'n');
  struct Case {
    const char* name;
    std::string task_id;
    bool plain;
  };
  const Case cases[] = {
      {"plain", "task-7", true},
      {"uuid", "5f0c2a4e-8d1b-4c8e-9a57-3b2f1e0d9c6a", true},
      {"non_ascii",
       "t\xC3\xA2"
       "che",
       true},
      {"inner_dot", "v1.2", true},
      {"two_hundred_bytes", max_plain, true},
      {"empty", "", false},
      {"dot", ".", false},
      {"dotdot", "..", false},
      {"dots", "...", false},
      {"slash", "a/b", false},
      {"backslash", "a\\b", false},
      {"colon", "c:task", false},
      {"windows_refused", "a*b", false},
      {"control", "a\nb", false},
      {"nul", std::string("a\0b", 3), false},
      {"delete", "a\x7F", false},
      {"c1_control", "a\xC2\x85", false},
      {"not_utf8", "a\xFF", false},
      {"over_two_hundred_bytes", max_plain + "n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = task_history_folder(c.task_id);
    if (c.plain) {
      EXPECT_EQ(folder, c.task_id);
    } else {
      EXPECT_TRUE(folder.starts_with("sha256-")) << folder;
      EXPECT_EQ(folder.size(), 7u + 64u);
    }
    // The existing copy step must take the folder name as it is.
    EXPECT_EQ(history_folder_name(folder), folder);
  }
  // Exact outputs for two ids are pinned here.
  EXPECT_EQ(task_history_folder("a/b"),
            "sha256-c14cddc033f64b9dea80ea675cf280a015e672516090a5626781153dc68fea11");
  EXPECT_EQ(task_history_folder(""),
            "sha256-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Ids that differ only in slash versus backslash must not share a folder.
  EXPECT_NE(task_history_folder("a/b"), task_history_folder("a\\b"));
}

TEST_F(RemoteFiles, MoveRenamesWithoutReplacing) {
  write_test_file(at("a.txt"), "a");
  write_test_file(at("b.txt"), "b");
  ASSERT_TRUE(create_dirs(at("dir")));
  ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);
  // An existing destination of any kind, including a folder or a dangling link, is refused as
  // "exists", and nothing is logged.
  for (const char* dst : {"b.txt", "dir", "dangling"}) {
    SCOPED_TRACE(dst);
    EXPECT_EQ(error_of(run("move", {{"path", at("a.txt")}, {"dst", at(dst)}})), "exists");
  }
  EXPECT_EQ(read_test_file(at("a.txt")), "a");
  EXPECT_EQ(read_test_file(at("b.txt")), "b");
  EXPECT_TRUE(log_lines().empty());

  // Moving into an existing folder under a new name works.
  auto moved = run("move", {{"path", at("a.txt")}, {"dst", at("dir/c.txt")}});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(dump_json(*moved), "{}");
  EXPECT_FALSE(path_exists(at("a.txt")));
  EXPECT_EQ(read_test_file(at("dir/c.txt")), "a");
  // A folder moves with its contents.
  ASSERT_TRUE(run("move", {{"path", at("dir")}, {"dst", at("renamed")}}));
  EXPECT_EQ(read_test_file(at("renamed/c.txt")), "a");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  // The detail is "source -> destination".
  EXPECT_EQ(lines[0], (json{{"action", "move"},
                            {"detail", at("a.txt") + " -> " + at("dir/c.txt")},
                            {"ok", true},
                            {"ts", t.clock().unix_seconds()}}));
  EXPECT_EQ(lines[1]["detail"], at("dir") + " -> " + at("renamed"));
}

TEST_F(RemoteFiles, MoveIntoItselfFailsWithTheSystemsText) {
  ASSERT_TRUE(create_dirs(at("dir")));
  // Moving a folder into itself fails with the system's EINVAL text, is not logged, and leaves the
  // folder in place.
  EXPECT_EQ(error_of(run("move", {{"path", at("dir")}, {"dst", at("dir/inside")}})),
            Error::from_errno(EINVAL).message);
  EXPECT_TRUE(std::filesystem::is_directory(at("dir")));
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(RemoteFiles, DeleteMovesToTheTrash) {
  write_test_file(at("a.txt"), "gone");
  write_test_file(at("dir/inner.txt"), "inner");
  // A file and a folder are deleted in turn.
  ASSERT_TRUE(run("delete", {{"path", at("a.txt")}}));
  auto removed = run("delete", {{"path", at("dir")}});
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(dump_json(*removed), "{}");
  EXPECT_FALSE(path_exists(at("a.txt")));
  EXPECT_FALSE(path_exists(at("dir")));
  // Both land in the trash, the folder with its contents.
  const std::string trash = platform().headless_trash().trash_dir();
  EXPECT_EQ(read_test_file(join_path(trash, "a.txt")), "gone");
  EXPECT_EQ(read_test_file(join_path(trash, "dir/inner.txt")), "inner");
  EXPECT_EQ(logged_actions(), (std::vector<std::string>{"delete", "delete"}));
  EXPECT_EQ(log_lines()[1]["detail"], at("dir"));

  write_test_file(at("b.txt"), "stays");
  // The trash move is made to fail: the error is "recycle failed", the file stays, and no third
  // log line is written.
  platform().recorder.fail("trash.move_to_trash", "no trash here");
  EXPECT_EQ(error_of(run("delete", {{"path", at("b.txt")}})), "recycle failed");
  EXPECT_EQ(read_test_file(at("b.txt")), "stays");
  EXPECT_EQ(log_lines().size(), 2u);
}

// A path written another way is logged as the resolved path.
TEST_F(RemoteFiles, LogsTheResolvedPath) {
  write_test_file(at("dir/a.txt"), "x");
  // The double slash, "./" and ".." resolve, so the log shows the plain path dir/a.txt.
  ASSERT_TRUE(run("read", {{"path", root + "//dir/./../dir/a.txt"}}));
  ASSERT_EQ(::symlink("dir", at("via").c_str()), 0);
  // A create through a linked folder is logged at the link's target, dir/b.txt.
  ASSERT_TRUE(run("create", {{"path", at("via/b.txt")}}));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["detail"], at("dir/a.txt"));
  EXPECT_EQ(lines[1]["detail"], at("dir/b.txt"));
}

}  // namespace
}  // namespace mirval::files
