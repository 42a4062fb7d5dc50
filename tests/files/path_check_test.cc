/*
 * Tests the path helpers and the authorized-path check. Comparison and splitting are checked on
 * plain strings. Resolution is checked against a real tree whose symlinks lead into and out of the
 * authorized folder, and must refuse the program's own folders. A last group tests the rule for
 * asking the owner before a create: hidden names, or folders the desktop's environment variables
 * point at. Fixtures build the files and links on disk before each test, and results are compared
 * either by value or by error message.
 */
#include "files/path_check.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include "files/fs_read.h"
#include "files/fs_search.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::TempDir;
using mirval::testing::write_test_file;

// Comparison is by whole components after dropping repeated slashes and "." entries, so "/a/Docs2"
// is not inside "/a/Docs" despite the shared text. Neither ".." nor letter case is resolved here,
// so "/a/Docs/../b" counts as inside.
TEST(PathCompare, ComparesComponentByComponent) {
  struct Case {
    const char* name;
    const char* path;
    const char* folder;
    bool same;
    bool inside;
  };
  const Case cases[] = {
      {"itself", "/a/Docs", "/a/Docs", true, true},
      {"trailing_slash", "/a/Docs/", "/a/Docs", true, true},
      {"repeated_slashes_and_dots", "//a/./Docs//", "/a/Docs", true, true},
      {"child", "/a/Docs/x.txt", "/a/Docs", false, true},
      {"shared_prefix_sibling", "/a/Docs2", "/a/Docs", false, false},
      {"shared_prefix_child", "/a/Docs2/x", "/a/Docs", false, false},
      {"letter_case_counts", "/a/docs", "/a/Docs", false, false},
      {"parent", "/a", "/a/Docs", false, false},
      {"relative_is_not_absolute", "a/Docs", "/a/Docs", false, false},
      {"root_holds_all", "/etc/passwd", "/", false, true},
      {"root_itself", "/", "//", true, true},
      {"dot_dot_is_a_name_here", "/a/Docs/../b", "/a/Docs", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sameness is checked in both argument orders because it must be symmetric; insideness only
    // one way, since the "parent" case shows the reverse differs.
    EXPECT_EQ(same_path(c.path, c.folder), c.same);
    EXPECT_EQ(same_path(c.folder, c.path), c.same);
    EXPECT_EQ(path_inside(c.path, c.folder), c.inside);
  }
}

// An absent result means the path has no named last component: empty, root, "." or a trailing
// "..". A trailing slash or "." is dropped first, so "/a/b/." splits into "/a" and "b", and a bare
// name gets the parent "".
TEST(PathSplit, TakesTheLastNamedComponent) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {"plain", "/a/b.txt", std::pair<std::string, std::string>{"/a", "b.txt"}},
      {"trailing_slash", "/a/b/", std::pair<std::string, std::string>{"/a", "b"}},
      {"trailing_dot", "/a/b/.", std::pair<std::string, std::string>{"/a", "b"}},
      {"in_root", "/b", std::pair<std::string, std::string>{"/", "b"}},
      {"bare_name", "b.txt", std::pair<std::string, std::string>{"", "b.txt"}},
      {"relative", "a/b", std::pair<std::string, std::string>{"a", "b"}},
      {"empty", "", std::nullopt},
      {"root", "/", std::nullopt},
      {"root_twice", "//", std::nullopt},
      {"ends_in_dot_dot", "/a/..", std::nullopt},
      {"dot_dot", "..", std::nullopt},
      {"dot", ".", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = split_last_component(c.path);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->parent, c.want->first);
      EXPECT_EQ(got->name, c.want->second);
    }
  }
}

// A tree with links in and out of the authorized folder.
class ResolvePath : public FilesTest {
 protected:
  // Builds file.txt and sub/inner.txt under root and a secret under a separate folder. link-out
  // leads from inside to outside and link-in from outside to sub. dangling points at a name that
  // never exists outside.
  ResolvePath() {
    write_test_file(at("file.txt"), "x");
    write_test_file(at("sub/inner.txt"), "x");
    write_test_file(outside.file("secret.txt"), "x");
    outside_root = *canonical_path(outside.path());
    EXPECT_EQ(::symlink(outside_root.c_str(), at("link-out").c_str()), 0);
    EXPECT_EQ(::symlink(at("sub").c_str(), outside.file("link-in").c_str()), 0);
    EXPECT_EQ(::symlink(join_path(outside_root, "planted").c_str(), at("dangling").c_str()), 0);
    // A sibling whose name extends root's by one character, to catch a prefix test on text.
    EXPECT_EQ(::mkdir((root + "2").c_str(), 0755), 0);
    write_test_file(root + "2/x.txt", "x");
  }
  // The sibling lies beside root rather than under it, so this fixture removes it itself.
  ~ResolvePath() override {
    std::error_code ec;
    std::filesystem::remove_all(root + "2", ec);
  }

  TempDir outside;
  std::string outside_root;
};

// Links are followed to their target, so link-in/inner.txt resolves to sub/inner.txt inside while
// link-out/secret.txt is refused. A dangling link is reported as not found, like a missing file.
TEST_F(ResolvePath, MustExist) {
  struct Case {
    const char* name;
    std::string path;
    Result<std::string> want;
  };
  const Case cases[] = {
      {"the_folder_itself", root, root},
      {"folder_with_trailing_slash", root + "/", root},
      {"file", at("file.txt"), at("file.txt")},
      {"dot_dot_inside", at("sub/../file.txt"), at("file.txt")},
      {"dot_dot_out", at("../"), Error(OUTSIDE_FOLDERS)},
      {"link_inside_leading_out", at("link-out/secret.txt"), Error(OUTSIDE_FOLDERS)},
      {"link_outside_leading_in", outside.file("link-in/inner.txt"), at("sub/inner.txt")},
      {"sibling_with_shared_prefix", root + "2/x.txt", Error(OUTSIDE_FOLDERS)},
      {"missing", at("missing.txt"), Error(PATH_NOT_FOUND)},
      {"dangling_link", at("dangling"), Error(PATH_NOT_FOUND)},
      {"empty", "", Error(PATH_NOT_FOUND)},
      {"nul_inside", std::string(at("file.txt")) + std::string("\0.png", 5), Error(INVALID_PATH)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_authorized_path(app(), c.path, PathMode::MustExist);
    // Presence is compared first; the value or the error message is only compared once both agree.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? *got : got.error().message);
    if (got) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error().message, c.want.error().message);
    }
  }
}

// Only the parent is resolved and checked, while the last name is kept as written. A path with no
// last name fails as invalid, matching the split cases above. "new.txt" alone has the parent "",
// which is reported as not found.
TEST_F(ResolvePath, MayNotExist) {
  struct Case {
    const char* name;
    std::string path;
    Result<std::string> want;
  };
  const Case cases[] = {
      {"new_file", at("new.txt"), at("new.txt")},
      {"existing_file", at("file.txt"), at("file.txt")},
      {"trailing_slash", at("new/"), at("new")},
      {"dot_dot_in_parent", at("sub/../new.txt"), at("new.txt")},
      // The last component is taken as written: a planted link is the caller's to refuse.
      {"dangling_link_name", at("dangling"), at("dangling")},
      {"parent_through_link_in", outside.file("link-in/new.txt"), at("sub/new.txt")},
      {"parent_through_link_out", at("link-out/new.txt"), Error(OUTSIDE_FOLDERS)},
      {"the_folder_itself", root, root},
      {"missing_parent", at("nowhere/new.txt"), Error(PARENT_NOT_FOUND)},
      {"bare_name", "new.txt", Error(PARENT_NOT_FOUND)},
      {"root", "/", Error(INVALID_PATH)},
      {"ends_in_dot_dot", at("sub/.."), Error(INVALID_PATH)},
      {"empty", "", Error(INVALID_PATH)},
      {"nul_inside", at("new.txt") + std::string("\0", 1), Error(INVALID_PATH)},
      {"beside_the_folder", root + "2/new.txt", Error(OUTSIDE_FOLDERS)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_authorized_path(app(), c.path, PathMode::MayNotExist);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? *got : got.error().message);
    if (got) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error().message, c.want.error().message);
    }
  }
}

// The working folder is restored before any ASSERT, since a failing ASSERT returns early and would
// leave later tests in sub. Here "./new.txt" has the parent "." and resolves, but "new.txt" has
// the empty parent and fails.
TEST_F(ResolvePath, RelativePathsStartAtTheCurrentFolder) {
  char previous[PATH_MAX];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(at("sub").c_str()), 0);
  auto must = resolve_authorized_path(app(), "inner.txt", PathMode::MustExist);
  auto may = resolve_authorized_path(app(), "./new.txt", PathMode::MayNotExist);
  auto bare = resolve_authorized_path(app(), "new.txt", PathMode::MayNotExist);
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_TRUE(must);
  EXPECT_EQ(*must, at("sub/inner.txt"));
  ASSERT_TRUE(may);
  EXPECT_EQ(*may, at("sub/new.txt"));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message, PARENT_NOT_FOUND);
}

// With no folders at all, even a path that resolves in the other tests is outside.
TEST_F(ResolvePath, NothingWithoutAuthorizedFolders) {
  state->folders.set({});
  auto got = resolve_authorized_path(app(), at("file.txt"), PathMode::MustExist);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, OUTSIDE_FOLDERS);
}

// Even a folder the user authorized does not open the program's own files to file commands.
class ProgramFolders : public FilesTest {
 protected:
  // Authorizes the folder two levels above the local folder, so the program's local files lie
  // under an authorized folder; only the program-folder rule can refuse them.
  ProgramFolders() {
    test_root = *canonical_path(join_path(t.local_dir(), "../.."));
    state->folders.set({test_root});
    write_test_file(t.local_file("token.bin"), "sealed");
    write_test_file(t.local_file("authorized_folders.json"), "[]");
    write_test_file(t.roaming_file("settings.json"), "{}");
    write_test_file(join_path(test_root, "mine/notes.txt"), "notes");
  }
  std::string test_root;
};

// Every case but the last must fail with OUTSIDE_FOLDERS. The user's own file beside the program
// folders must still be allowed, so the refusal is not simply of the whole authorized tree.
TEST_F(ProgramFolders, CountAsOutsideTheAuthorizedFolders) {
  const std::string local = *canonical_path(t.local_dir());
  struct Case {
    const char* name;
    std::string path;
    PathMode mode;
    bool allowed;
  };
  const Case cases[] = {
      {"token", t.local_file("token.bin"), PathMode::MustExist, false},
      {"folder_list_overwrite", t.local_file("authorized_folders.json"), PathMode::MayNotExist,
       false},
      {"new_file_in_local", t.local_file("new.txt"), PathMode::MayNotExist, false},
      {"local_folder_itself", t.local_dir(), PathMode::MustExist, false},
      {"local_folder_by_name", t.local_dir(), PathMode::MayNotExist, false},
      {"settings", t.roaming_file("settings.json"), PathMode::MustExist, false},
      {"through_a_link", join_path(test_root, "mine/link/token.bin"), PathMode::MustExist, false},
      {"a_user_file_beside_them", join_path(test_root, "mine/notes.txt"), PathMode::MustExist,
       true},
  };
  // The link is made to the canonical local folder, so through_a_link can only be refused after it
  // is followed.
  ASSERT_EQ(::symlink(local.c_str(), join_path(test_root, "mine/link").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_authorized_path(app(), c.path, c.mode);
    EXPECT_EQ(got.has_value(), c.allowed) << (got ? *got : got.error().message);
    if (!got) {
      EXPECT_EQ(got.error().message, OUTSIDE_FOLDERS);
    }
  }
}

// The variables the rule reads; each case sets all of them, so the process's own never count.
constexpr const char* DESKTOP_VARIABLES[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                             "XDG_STATE_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"};

// One layout case: the environment to set, the entry to create, and whether create_needs_owner is
// expected to ask.
struct CreateCase {
  const char* name;
  // Variables set for the case, "@" standing for the authorized folder and "~" for the home;
  // the others are unset.
  std::vector<std::pair<const char*, const char*>> env;
  const char* path;  // the new entry, below the authorized folder
  bool asks;
  const char* authorized = "";  // the authorized folder below the test's folder, "" for itself
};

// A layout of the home as users have it: the desktop's folders moved out of the dot-folders, one
// of them reached through a link, and plain folders beside them.
class CreateNeedsOwner : public FilesTest, public ::testing::WithParamInterface<CreateCase> {
 protected:
  // shortcut links into cfg/autostart and cfg-link into real-cfg. The home's .config links to
  // settings, so the default config folder resolves into the authorized tree even with no variable
  // set.
  CreateNeedsOwner() {
    for (const char* dir : {"docs", "a/.hidden/b", ".config/autostart", "cfg/autostart", "cfg2",
                            "data/applications", "state", "sys-b/autostart", "share-b/applications",
                            "settings/autostart", "real-cfg", "deep/cfg", "a.b"})
      EXPECT_TRUE(create_dirs(at(dir))) << dir;
    EXPECT_EQ(::symlink(at("cfg/autostart").c_str(), at("shortcut").c_str()), 0);
    EXPECT_EQ(::symlink(at("real-cfg").c_str(), at("cfg-link").c_str()), 0);
    EXPECT_EQ(::symlink(at("settings").c_str(), home.file(".config").c_str()), 0);
  }
  // Replaces every '@' and '~' character, wherever it appears, so "@/sys-a:relative:@/sys-b"
  // becomes two absolute entries around a relative one.
  std::string expand(std::string_view text) const {
    std::string out;
    for (char c : text) {
      if (c == '@') {
        out += root;
      } else if (c == '~') {
        out += home.path();
      } else {
        out += c;
      }
    }
    return out;
  }
  TempDir home;
};

TEST_P(CreateNeedsOwner, AsksForHiddenNamesAndTheDesktopsFolders) {
  const auto& c = GetParam();
  auto& env = platform().headless_environment();
  // All six variables are unset first, then HOME is pointed at the temporary home, so only the
  // case's own values are seen.
  for (const char* name : DESKTOP_VARIABLES) env.set(name, std::nullopt);
  env.set("HOME", home.path());
  for (const auto& [name, value] : c.env) env.set(name, expand(value));
  state->folders.set({at(c.authorized)});

  // create_needs_owner takes both the path as written and its resolved form, so the path is
  // resolved first and must pass the check.
  auto resolved = resolve_authorized_path(app(), at(c.path), PathMode::MayNotExist);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(create_needs_owner(app(), at(c.path), *resolved), c.asks);
}

// Lists are split on ':', with the relative and empty entries ignored and a trailing slash
// tolerated. With nothing set, the default folders lie under the temporary home, not the
// authorized one, so data/applications there does not ask.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CreateNeedsOwner,
    ::testing::Values(
        CreateCase{"HiddenNameInTheMiddle", {}, "a/.hidden/b/x.txt", true},
        CreateCase{"HiddenFileItself", {}, ".bash_aliases", true},
        CreateCase{
            "InsideAnAuthorizedDotFolder", {}, ".config/autostart/x.desktop", true, ".config"},
        CreateCase{
            "ConfigHomeMoved", {{"XDG_CONFIG_HOME", "@/cfg"}}, "cfg/autostart/x.desktop", true},
        CreateCase{"ConfigHomeItself", {{"XDG_CONFIG_HOME", "@/cfg"}}, "cfg", true},
        CreateCase{
            "DataHomeMoved", {{"XDG_DATA_HOME", "@/data"}}, "data/applications/x.desktop", true},
        CreateCase{"DataHomeNotMadeYet", {{"XDG_DATA_HOME", "@/new-data"}}, "new-data", true},
        CreateCase{"StateHomeMoved", {{"XDG_STATE_HOME", "@/state"}}, "state/x", true},
        CreateCase{"ConfigDirsList",
                   {{"XDG_CONFIG_DIRS", "@/sys-a:relative:@/sys-b"}},
                   "sys-b/autostart/x.desktop",
                   true},
        CreateCase{"DataDirsList",
                   {{"XDG_DATA_DIRS", "@/share-a::@/share-b/"}},
                   "share-b/applications/x.desktop",
                   true},
        CreateCase{
            "LinkIntoTheConfigHome", {{"XDG_CONFIG_HOME", "@/cfg"}}, "shortcut/x.desktop", true},
        CreateCase{
            "ConfigHomeNamedThroughALink", {{"XDG_CONFIG_HOME", "@/cfg-link"}}, "real-cfg/x", true},
        CreateCase{"DotConfigLinkedElsewhere", {}, "settings/autostart/x.desktop", true},
        CreateCase{"PlainFolder", {{"XDG_CONFIG_HOME", "@/cfg"}}, "docs/x.txt", false},
        CreateCase{"SiblingSharingAPrefix", {{"XDG_CONFIG_HOME", "@/cfg"}}, "cfg2/x", false},
        CreateCase{"ParentOfTheConfigHome", {{"XDG_CONFIG_HOME", "@/deep/cfg"}}, "deep/x", false},
        CreateCase{"DotInsideAName", {}, "a.b/x", false},
        CreateCase{"RelativeEntriesIgnored",
                   {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_DIRS", "docs"}},
                   "cfg/x",
                   false},
        CreateCase{"DefaultsLieElsewhere", {}, "data/applications/x.desktop", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Listing the local folder's parent must show nothing of the program folder inside it.
TEST_F(ProgramFolders, AreLeftOutOfListingsAndSearches) {
  auto listed = fs_list(app(), join_path(test_root, "local"));
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(*listed, json::array());

  // An empty query over the whole authorized tree must still find the user's notes. No result path
  // may contain the program folder's name.
  auto found = fs_search(app(), test_root, "");
  ASSERT_TRUE(found) << found.error().message;
  std::vector<std::string> paths;
  for (const auto& entry : *found) paths.push_back(entry["path"].get<std::string>());
  EXPECT_NE(std::find(paths.begin(), paths.end(), join_path(test_root, "mine/notes.txt")),
            paths.end());
  for (const auto& p : paths) EXPECT_EQ(p.find("com.mirval.desktop"), std::string::npos) << p;
}

}  // namespace
}  // namespace mirval::files
