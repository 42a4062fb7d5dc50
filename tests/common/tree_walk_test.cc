#include "common/tree_walk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "support/test_app.h"

namespace mirval {
namespace {

using testing::TempDir;
using testing::write_test_file;

struct Seen {
  std::string path;
  std::string name;
  EntryKind kind;
};

std::vector<Seen> walk_all(const std::string& root) {
  std::vector<Seen> out;
  walk_tree(root, [&](const WalkEntry& e) {
    out.push_back({e.path, std::string(e.name), e.kind});
    return WalkStep::Continue;
  });
  return out;
}

class TreeWalk : public ::testing::Test {
 protected:
  void SetUp() override { root = *canonical_path(tmp.path()); }
  std::string at(std::string_view name) const { return join_path(root, name); }
  TempDir tmp;
  std::string root;
};

TEST_F(TreeWalk, VisitsTheRootFirstAndEachFolderRightBeforeItsContents) {
  write_test_file(at("a/x/deep.txt"), "");
  write_test_file(at("a/y.txt"), "");
  write_test_file(at("b/z.txt"), "");
  write_test_file(at("top.txt"), "");
  auto seen = walk_all(root);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].path, root);
  EXPECT_EQ(seen[0].kind, EntryKind::Directory);
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < seen.size(); ++i) index[seen[i].path] = i;
  for (const char* name : {"a", "a/x", "a/x/deep.txt", "a/y.txt", "b", "b/z.txt", "top.txt"})
    ASSERT_TRUE(index.count(at(name))) << name;
  // Depth first: everything below a folder comes right after it, before any sibling.
  auto below = [&](const std::string& folder, std::size_t count) {
    std::size_t first = index[folder];
    for (std::size_t i = first + 1; i <= first + count; ++i)
      EXPECT_TRUE(seen[i].path.starts_with(folder + "/")) << seen[i].path;
  };
  below(at("a"), 3);
  below(at("a/x"), 1);
  below(at("b"), 1);
  EXPECT_EQ(seen[index[at("a/x/deep.txt")]].name, "deep.txt");
}

TEST_F(TreeWalk, ListsLinksWithoutEnteringThem) {
  TempDir outside;
  write_test_file(outside.file("secret.txt"), "");
  write_test_file(at("inside/file.txt"), "");
  ASSERT_EQ(::symlink(outside.path().c_str(), at("to-outside").c_str()), 0);
  ASSERT_EQ(::symlink(at("inside").c_str(), at("to-inside").c_str()), 0);
  ASSERT_EQ(::symlink(".", at("inside/loop").c_str()), 0);
  auto seen = walk_all(root);
  std::map<std::string, EntryKind> kinds;
  for (const auto& s : seen) kinds[s.path] = s.kind;
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(kinds[at("to-outside")], EntryKind::Link);
  EXPECT_EQ(kinds[at("to-inside")], EntryKind::Link);
  EXPECT_EQ(kinds[at("inside/loop")], EntryKind::Link);
  EXPECT_EQ(kinds[at("inside/file.txt")], EntryKind::Other);
  for (const auto& s : seen) EXPECT_EQ(s.path.find("secret"), std::string::npos);
}

TEST_F(TreeWalk, StopsWhenTheVisitorSaysSo) {
  for (int i = 0; i < 50; ++i) write_test_file(at("f" + std::to_string(i)), "");
  int visits = 0;
  walk_tree(root,
            [&](const WalkEntry&) { return ++visits == 10 ? WalkStep::Stop : WalkStep::Continue; });
  EXPECT_EQ(visits, 10);
}

TEST_F(TreeWalk, AFileRootIsAWalkOfOneEntry) {
  write_test_file(at("only.txt"), "");
  auto seen = walk_all(at("only.txt"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "only.txt");
  EXPECT_EQ(seen[0].kind, EntryKind::Other);
  EXPECT_TRUE(walk_all(at("missing")).empty());
}

TEST_F(TreeWalk, TheFileSystemRootIsNamedByItsWholePath) {
  bool first = true;
  walk_tree("/", [&](const WalkEntry& e) {
    if (first) {
      EXPECT_EQ(e.path, "/");
      EXPECT_EQ(e.name, "/");
      first = false;
      return WalkStep::Continue;
    }
    // Children of the root are joined with a single slash.
    EXPECT_FALSE(e.path.starts_with("//")) << e.path;
    return WalkStep::Stop;
  });
  EXPECT_FALSE(first);
}

TEST_F(TreeWalk, GoesDeeperThanAnyRecursionWouldWant) {
  std::string deep = root;
  for (int i = 0; i < 400; ++i) {
    deep += "/d";
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  write_test_file(deep + "/bottom.txt", "");
  auto seen = walk_all(root);
  ASSERT_EQ(seen.size(), 402u);
  EXPECT_EQ(seen.back().path, deep + "/bottom.txt");
}

// A tree deeper than the process has descriptors is still walked whole, and the walk leaves the
// other threads descriptors to work with all along. The low limit is set in a child, so the
// rest of the suite keeps its own.
TEST_F(TreeWalk, HoldsFewDescriptorsHoweverDeepTheTree) {
  std::string deep = root;
  for (int i = 0; i < 150; ++i) {
    deep += "/d";
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    write_test_file(deep + "/f", "");
  }
  auto child = [&] {
    const struct rlimit low = {40, 40};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) std::_Exit(2);
    std::size_t seen = 0, starved = 0;
    walk_tree(root, [&](const WalkEntry&) {
      ++seen;
      // What another thread would need meanwhile: a few descriptors at once.
      int fds[8];
      for (int& fd : fds) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      for (int fd : fds) {
        if (fd < 0)
          ++starved;
        else
          ::close(fd);
      }
      return WalkStep::Continue;
    });
    std::_Exit(seen == 301 && starved == 0 ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A folder above the walk's place swapped for another while its listing was closed: the walk
// does not go on in the stranger's folder.
TEST_F(TreeWalk, AShallowFolderSwappedWhileClosedEndsThatPart) {
  std::string deep = at("a");
  ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  for (int i = 0; i < 100; ++i) {
    deep += "/d";
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  write_test_file(at("a/later.txt"), "");
  write_test_file(at("other/later.txt"), "");
  bool swapped = false;
  std::vector<std::string> after;
  walk_tree(root, [&](const WalkEntry& e) {
    if (swapped) after.push_back(e.path);
    if (!swapped && e.path == deep) {
      // Deep enough that the listing of "a" has been closed.
      EXPECT_EQ(::rename(at("a").c_str(), at("a-away").c_str()), 0);
      EXPECT_EQ(::rename(at("other").c_str(), at("a").c_str()), 0);
      swapped = true;
    }
    return WalkStep::Continue;
  });
  ASSERT_TRUE(swapped);
  for (const auto& p : after) EXPECT_NE(p, at("a/later.txt")) << "entered the swapped-in folder";
}

// Permission checks do not bind a privileged process, so this case runs as nobody in a child.
TEST_F(TreeWalk, SkipsFoldersItCannotReadAndGoesOn) {
  write_test_file(at("closed/hidden.txt"), "");
  write_test_file(at("open/seen.txt"), "");
  ASSERT_EQ(::chmod(at("closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  auto child = [&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    auto seen = walk_all(root);
    bool closed_listed = false, hidden = false, open_entered = false;
    for (const auto& s : seen) {
      closed_listed |= s.path == at("closed");
      hidden |= s.path == at("closed/hidden.txt");
      open_entered |= s.path == at("open/seen.txt");
    }
    std::_Exit(closed_listed && !hidden && open_entered ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirval
