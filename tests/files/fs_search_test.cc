/*
 * Tests the page's file search: fs_search walks from a start path inside the authorized folders
 * and returns one JSON record for each entry whose name contains the query, ignoring case.
 * search_entries is the walk underneath it, and its caller chooses the limit. The PageSearch
 * fixture reduces results to sorted paths, so the tests compare which entries were found and not
 * the order of the walk. The cases cover Unicode case folding, the empty query, the 500-match cap,
 * symbolic links, a file as the start point, and names that are not valid UTF-8.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "files/fs_search.h"
#include "files/remote_files.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::write_test_file;

class PageSearch : public FilesTest {
 protected:
  // Runs fs_search and keeps only each record's path, sorted. A failed search is reported as a
  // non-fatal failure with its message, and the guard on r then leaves the list empty instead of
  // dereferencing an error.
  std::vector<std::string> found(const std::string& dir, const std::string& query) {
    auto r = fs_search(app(), dir, query);
    EXPECT_TRUE(r) << r.error().message;
    std::vector<std::string> out;
    if (r)
      for (const auto& entry : *r) out.push_back(entry["path"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PageSearch, MatchesNamesWithoutRegardToCase) {
  // Adjacent literals are split because a hex escape takes every following hex digit, so without
  // the split the 'e' or 'c' after an escape would become part of the escape.
  const char* names[] = {"Report.txt",
                         "report.md",
                         "notes.txt",
                         "Stra\xC3\x9F"
                         "e.txt",
                         "\xC3\xA9"
                         "cole.md",
                         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.txt",
                         "\xD0\x94\xD0\x9E\xD0\x9A\xD0\xA3\xD0\x9C\xD0\x95\xD0\x9D\xD0\xA2.odt"};
  // Empty files are enough, since only names are matched.
  for (const char* name : names) write_test_file(at(std::string("docs/") + name), "");
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> want;
  };
  // Each query is spelled in a different case from the name it should find. For example, "REP"
  // finds both Report.txt and report.md. The sharp_s cases expect a two-letter query spelling and
  // the single-character spelling both to match the same name. no_match expects an empty list, not
  // an error.
  const Case cases[] = {
      {"ascii", "REP", {at("docs/Report.txt"), at("docs/report.md")}},
      {"sharp_s_by_double_s",
       "STRASSE",
       {at("docs/Stra\xC3\x9F"
           "e.txt")}},
      {"sharp_s_as_written",
       "stra\xC3\x9F",
       {at("docs/Stra\xC3\x9F"
           "e.txt")}},
      {"accented_capital",
       "\xC3\x89"
       "COLE",
       {at("docs/\xC3\xA9"
           "cole.md")}},
      // The final sigma of the name and a capital sigma in the query fold alike.
      {"greek_final_sigma", "\xCE\x9F\xCE\xA3", {at("docs/\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82.txt")}},
      {"cyrillic",
       "\xD0\xB4\xD0\xBE\xD0\xBA",
       {at("docs/\xD0\x94\xD0\x9E\xD0\x9A\xD0\xA3\xD0\x9C\xD0\x95\xD0\x9D\xD0\xA2.odt")}},
      {"no_match", "zzz", {}},
  };
  for (const auto& c : cases) {
    // Labels a failure with its case name, since all cases share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(root, c.query), c.want);
  }
  // Searching adds no line to the action log.
  EXPECT_TRUE(log_lines().empty());
}

// With an empty query every entry matches, and the start folder itself comes first, ahead of what
// it contains.
TEST_F(PageSearch, EmptyQueryGivesTheStartFirstThenItsContents) {
  write_test_file(at("a/b.txt"), "xy");
  auto r = fs_search(app(), at("a"), "");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0]["path"], at("a"));
  EXPECT_EQ((*r)[0]["is_dir"], true);
  // Compared as ordered_json, so the keys must appear in this order. modified is copied from the
  // result because the test does not fix the file's time.
  EXPECT_EQ((*r)[1], (ordered_json{{"path", at("a/b.txt")},
                                   {"name", "b.txt"},
                                   {"is_dir", false},
                                   {"size", 2},
                                   {"modified", (*r)[1]["modified"]}}));
}

// 600 files spread over seven subfolders (i % 7) all match "MATCH" without regard to case. The
// result stops at exactly 500, and the set check shows that none of those 500 is a duplicate.
TEST_F(PageSearch, StopsAtFiveHundredMatches) {
  for (int i = 0; i < 600; ++i)
    write_test_file(at("many/d" + std::to_string(i % 7) + "/match-" + std::to_string(i)), "");
  auto r = fs_search(app(), root, "MATCH");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 500u);
  std::set<std::string> unique;
  for (const auto& entry : *r) unique.insert(entry["path"].get<std::string>());
  EXPECT_EQ(unique.size(), 500u);
}

TEST_F(PageSearch, ListsALinkToAFolderWithoutEnteringIt) {
  mirval::testing::TempDir outside;
  write_test_file(at("real/match-inside.txt"), "");
  write_test_file(outside.file("match-secret.txt"), "");
  // One link leads to a folder inside root and one to a folder outside. Both links are listed, but
  // match-inside.txt appears once (through real) and match-secret.txt never appears, so the walk
  // does not descend through links.
  ASSERT_EQ(::symlink(at("real").c_str(), at("match-link").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), at("match-out").c_str()), 0);
  EXPECT_EQ(found(root, "match"), (std::vector<std::string>{at("match-link"), at("match-out"),
                                                            at("real/match-inside.txt")}));
  // A link's record follows it for the details.
  auto r = fs_search(app(), root, "match-link");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  // The link's target real is a folder inside root, so its record reports a folder.
  EXPECT_EQ((*r)[0]["is_dir"], true);
}

// As in listings, a matched link shows its target's details only when the target passes the path
// check, in the page's search and in the assistant's.
TEST_F(PageSearch, ShowsNoDetailsOfLinkTargetsOutside) {
  mirval::testing::TempDir outside;
  write_test_file(outside.file("secret.bin"), std::string(4321, 's'));
  ASSERT_EQ(::mkdir(outside.file("dir").c_str(), 0755), 0);
  write_test_file(at("mine.txt"), "1234567");
  // A target among the program's own local files is shown like an outside target.
  write_test_file(t.local_file("token.bin"), std::string(99, 't'));
  ASSERT_EQ(::mkdir(at("links").c_str(), 0755), 0);
  // AsUnreadable means the link is shown as a file with zero size and time. The other two values
  // carry the target's real details.
  enum class Shown { AsUnreadable, AsFile, AsFolder };
  struct Case {
    const char* name;
    std::string target;
    Shown shown;
  };
  const Case cases[] = {
      {"hit_file_outside", outside.file("secret.bin"), Shown::AsUnreadable},
      {"hit_folder_outside", outside.file("dir"), Shown::AsUnreadable},
      {"hit_program_file", t.local_file("token.bin"), Shown::AsUnreadable},
      {"hit_dangling", at("nowhere"), Shown::AsUnreadable},
      {"hit_file_inside", at("mine.txt"), Shown::AsFile},
      {"hit_folder_inside", at("links"), Shown::AsFolder},
  };
  for (const auto& c : cases)
    ASSERT_EQ(::symlink(c.target.c_str(), at("links/" + std::string(c.name)).c_str()), 0);
  // The same folder is searched twice: by fs_search for the page, and by the remote "search"
  // action for the assistant (task t1), whose records give "type" instead of "is_dir".
  auto page = fs_search(app(), at("links"), "hit_");
  ASSERT_TRUE(page) << page.error().message;
  auto remote = run_file_action(app(), "t1", "search", {{"path", at("links")}, {"query", "hit_"}});
  ASSERT_TRUE(remote) << remote.error().message;
  // Each link is named after its case, so indexing by entry name pairs every record with its case.
  auto by_name = entries_by_name<ordered_json>(*page);
  auto remote_by_name = entries_by_name<json>((*remote)["data"]);
  ASSERT_EQ(by_name.size(), std::size(cases));
  ASSERT_EQ(remote_by_name.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& entry = by_name[c.name];
    const auto& found = remote_by_name[c.name];
    EXPECT_EQ(entry["path"], at("links/" + std::string(c.name)));
    EXPECT_EQ(entry["is_dir"], c.shown == Shown::AsFolder);
    EXPECT_EQ(found["type"], c.shown == Shown::AsFolder ? "dir" : "file");
    // A hidden target gives zeros on both sides, so its size and time do not leak through the
    // link.
    if (c.shown == Shown::AsUnreadable) {
      EXPECT_EQ(entry["size"], 0u);
      EXPECT_EQ(entry["modified"], 0u);
      EXPECT_EQ(found["size"], 0u);
    } else if (c.shown == Shown::AsFile) {
      EXPECT_EQ(entry["size"], 7u);
      // A target inside the folders shows its real size (seven bytes) and a non-zero time.
      EXPECT_NE(entry["modified"], 0u);
      EXPECT_EQ(found["size"], 7u);
    }
  }
}

// A start path that is a file is a walk of that one entry. A missing path and a path outside the
// folders return messages, not records.
TEST_F(PageSearch, AFileIsAWalkOfOneEntry) {
  write_test_file(at("only.txt"), "");
  EXPECT_EQ(found(at("only.txt"), "ONLY"), std::vector<std::string>{at("only.txt")});
  EXPECT_TRUE(found(at("only.txt"), "other").empty());
  EXPECT_EQ(error_of(fs_search(app(), at("missing"), "")), "path not found");
  EXPECT_EQ(error_of(fs_search(app(), "/etc", "")), "outside authorized folders");
}

// The name holds a byte that is not valid UTF-8. It is reported with the replacement bytes in
// place of that byte, in both path and name, and a query that uses those same bytes finds it while
// the rest of the name still folds case.
TEST_F(PageSearch, NamesThatAreNotUtf8AreMatchedAndShownWithReplacement) {
  write_test_file(at("bad\xFFname.txt"), "");
  auto r = fs_search(app(), root,
                     "\xEF\xBF\xBD"
                     "NAME");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["path"], at("bad\xEF\xBF\xBDname.txt"));
  EXPECT_EQ((*r)[0]["name"], "bad\xEF\xBF\xBDname.txt");
}

TEST(SearchEntries, HonoursItsOwnLimitForOtherCallers) {
  mirval::testing::TempDir dir;
  for (int i = 0; i < 30; ++i) write_test_file(dir.file("f" + std::to_string(i)), "");
  // A checked root is canonical; the temporary folder may lie behind a link.
  const std::string root = *canonical_path(dir.path());
  // search_entries is called without the app and its folder checks, so the limit alone bounds the
  // result: 30 matches with a limit of 20 give 20.
  EXPECT_EQ(search_entries(root, "f", 20, {}).size(), 20u);
  // A limit of zero gives no entries at all.
  EXPECT_TRUE(search_entries(root, "f", 0, {}).empty());
}

}  // namespace
}  // namespace mirval::files
