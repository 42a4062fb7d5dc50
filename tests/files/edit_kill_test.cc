// A process killed in the middle of saving a page's edit, again and again: each time the file
// holds one whole version, and so does every copy kept before an edit.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "files/fs_write.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::write_test_file;

// The folders of this test live in memory when the machine has a tmpfs at /dev/shm: a kill
// ends a process the same way on any file system, and a thousand rounds of syncs to a disk
// would take most of a minute.
class MemoryTemp {
 protected:
  MemoryTemp() {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  }
  ~MemoryTemp() {
    if (m_old)
      ::setenv("TMPDIR", m_old->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> m_old;
};

// MemoryTemp comes first, so the fixture's folders are made after TMPDIR is set.
class EditKill : private MemoryTemp, public FilesTest {};

TEST_F(EditKill, AKillMidEditLeavesEveryFileWhole) {
  // Sizes apart, so a part of one can never pass for the other.
  const std::string first = std::string(48 * 1024, 'a') + "\nend of a\n";
  const std::string second = std::string(80 * 1024, 'b') + "\nend of b\n";
  const std::string file = at("doc.txt");
  write_test_file(file, first);
  state->session_edits.set({file});

  constexpr int KILLS = 1000;
  std::mt19937 random(20261215);
  int damaged = 0, leftovers = 0;
  for (int round = 0; round < KILLS; ++round) {
    // A new second for each child, so its copies get names of their own.
    t.clock().advance(std::chrono::seconds(1));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      for (int i = 0;; ++i) {
        // Announces each edit as it starts, so the kill lands inside one.
        if (::write(ready[1], "e", 1) != 1) ::_exit(1);
        (void)fs_edit(app(), file, i % 2 ? first : second, "");
      }
    }
    ::close(ready[1]);
    char got[4];
    const std::size_t wait_for = 1 + random() % 3;
    for (std::size_t n = 0; n < wait_for;) {
      const ssize_t r = ::read(ready[0], got, 1);
      if (r <= 0) break;
      n += static_cast<std::size_t>(r);
    }
    // A varying spin, so the kill lands at a different step of the edit each time.
    volatile unsigned spin = random() % 200000;
    while (spin > 0) spin = spin - 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);

    const std::string now = read_test_file(file);
    if (now != first && now != second) ++damaged;
    // A temporary file of the killed save may stay behind; it is never the user's file.
    for (auto& e : std::filesystem::directory_iterator(root)) {
      if (e.path() == file) continue;
      ++leftovers;
      std::filesystem::remove(e.path());
    }
  }
  int copies = 0, torn_copies = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(t.local_file("file-history"))) {
    if (!e.is_regular_file()) continue;
    // The temporary file of a copy cut short; it never takes a copy's name.
    if (e.path().filename().string().starts_with(".mirval-")) {
      ++leftovers;
      continue;
    }
    ++copies;
    const std::string copy = read_test_file(e.path().string());
    if (copy != first && copy != second) ++torn_copies;
  }
  std::printf(
      "[ kill loop ] %d kills, %d damaged files, %d copies of which %d torn, %d temporary "
      "files left\n",
      KILLS, damaged, copies, torn_copies, leftovers);
  EXPECT_EQ(damaged, 0);
  EXPECT_EQ(torn_copies, 0);
}

}  // namespace
}  // namespace mirval::files
