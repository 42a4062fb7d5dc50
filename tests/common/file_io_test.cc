/*
 * Tests remove_file_if_present and the bounded file readers against each kind of entry that can
 * sit at a path: regular files, links, a FIFO, a device, folders and nothing. Each table case
 * builds its entry in a fresh temporary folder, so no case sees another's files.
 */
#include "common/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/test_app.h"

namespace mirval {
namespace {

TEST(RemoveFileIfPresent, OnlyWhatIsThereAndIsNotAFolderFails) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> arrange;
    std::optional<int> want_errno;  // none: it succeeds
  };
  const Case cases[] = {
      {"File", [](const std::string& path) { testing::write_test_file(path, "x"); }, std::nullopt},
      {"Missing", [](const std::string&) {}, std::nullopt},
      {"Folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
       EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.file("entry");
    c.arrange(path);
    // A missing entry counts as success, so callers need not check first.
    auto removed = remove_file_if_present(path);
    if (c.want_errno) {
      ASSERT_FALSE(removed);
      EXPECT_EQ(removed.error().os_code, *c.want_errno);
      // The failed removal of a folder leaves the folder in place.
      EXPECT_TRUE(path_exists(path));
    } else {
      EXPECT_TRUE(removed) << removed.error().message;
      EXPECT_FALSE(path_exists(path));
    }
  }
}

// What may sit where a state file should be: a reader takes a regular file within its bound and
// refuses anything else at once, never waiting for a FIFO's writer or reading a device forever.
TEST(ReadFile, TakesOnlyARegularFileWithinItsBound) {
  constexpr std::size_t BOUND = 64;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> arrange;
    std::optional<std::string> want;  // none: refused
  };
  const Case cases[] = {
      {"File", [](const std::string& path) { testing::write_test_file(path, "abc"); }, "abc"},
      {"Empty", [](const std::string& path) { testing::write_test_file(path, ""); }, ""},
      {"AtTheBound",
       [](const std::string& path) { testing::write_test_file(path, std::string(BOUND, 'x')); },
       std::string(BOUND, 'x')},
      {"PastTheBound",
       [](const std::string& path) { testing::write_test_file(path, std::string(BOUND + 1, 'x')); },
       std::nullopt},
      {"LinkToAFile",
       [](const std::string& path) {
         // A link to a regular file is followed and its target read.
         testing::write_test_file(path + ".target", "linked");
         ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0);
       },
       "linked"},
      {"Fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       std::nullopt},
      {"LinkToDevZero",
       [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
       std::nullopt},
      {"Folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
       std::nullopt},
      {"Missing", [](const std::string&) {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.file("state");
    c.arrange(path);
    auto read = read_file(path, BOUND);
    if (c.want) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, *c.want);
    } else {
      EXPECT_FALSE(read);
    }
    // read_trimmed_text must agree with read_file in every case; none of these texts has
    // surrounding space for trimming to remove.
    EXPECT_EQ(read_trimmed_text(path, BOUND), c.want);
  }
}

// A file the kernel makes as it is read tells no size beforehand; it is read to its end.
TEST(ReadFile, ReadsAFileThatTellsNoSize) {
  // Uses the default bound, which this file fits within.
  auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_NE(status->find("VmRSS"), std::string::npos);
  // A bound of 16 is refused although no size is known beforehand, so the bound is checked against
  // the bytes read.
  EXPECT_FALSE(read_file("/proc/self/status", 16));
}

}  // namespace
}  // namespace mirval
