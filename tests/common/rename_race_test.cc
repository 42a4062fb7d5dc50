// The never-replacing rename on real file systems without RENAME_NOREPLACE, while another
// program works on the same names at once: an editor saving onto the source (a rename of its
// new version over the old), and a program renaming a file of its own onto the destination. The
// second thread strikes at a random instant of each move; what it wrote must still be found in
// the folder afterwards, under any name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/safe_fs.h"
#include "support/test_app.h"
#include "support/test_mounts.h"

namespace mirval {
namespace {

using testing::read_test_file;
using testing::TempDir;
using testing::write_test_file;

constexpr int ROUNDS = 3000;

enum class Mount { Bindfs, ExFat, Ntfs };
enum class Racer { SavesOntoTheSource, RenamesOntoTheDestination };

struct Case {
  const char* name;
  Mount mount;
  Racer racer;
};

class RenameRace : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (auto entered = testing::enter_private_mounts(); !entered)
      GTEST_SKIP() << entered.error().message;
    folder = join_path(tmp.path(), "mount");
    ASSERT_TRUE(create_dirs(folder));
    if (GetParam().mount == Mount::Bindfs) {
      auto mounted = testing::BindfsMount::mount(backing.path(), folder);
      if (!mounted) GTEST_SKIP() << "no FUSE mount here: " << mounted.error().message;
      bindfs = std::move(*mounted);
    } else {
      auto kind =
          GetParam().mount == Mount::ExFat ? testing::StickKind::ExFat : testing::StickKind::Ntfs;
      auto made = testing::FuseStick::make(kind, join_path(tmp.path(), "stick.img"), folder);
      if (!made) GTEST_SKIP() << "no stick on a loop device here: " << made.error().message;
      stick = std::move(*made);
    }
  }
  void TearDown() override {
    bindfs.reset();
    stick.reset();
  }

  // Every file's content in the folder, under whatever name.
  std::multiset<std::string> contents() const {
    std::multiset<std::string> out;
    for (auto& entry : std::filesystem::directory_iterator(folder))
      out.insert(read_test_file(entry.path().string()));
    return out;
  }
  void empty_folder() const {
    for (auto& entry : std::filesystem::directory_iterator(folder))
      std::filesystem::remove_all(entry.path());
  }

  TempDir tmp;
  TempDir backing;
  std::string folder;
  std::unique_ptr<testing::BindfsMount> bindfs;
  std::unique_ptr<testing::FuseStick> stick;
};

TEST_P(RenameRace, NothingTheOtherProgramWroteIsLost) {
  const Case& c = GetParam();
  {
    // What the case stands on: the fallback, not the flag, makes these moves.
    write_test_file(join_path(folder, "a"), "a");
    ASSERT_NE(::renameat2(AT_FDCWD, join_path(folder, "a").c_str(), AT_FDCWD,
                          join_path(folder, "b").c_str(), RENAME_NOREPLACE),
              0);
    ASSERT_EQ(errno, EINVAL);
    empty_folder();
  }
  auto dir = open_dir_nofollow(folder);
  ASSERT_TRUE(dir) << dir.error().message;
  const int fd = dir->get();

  std::atomic<int> go{0};
  std::atomic<int> done{0};
  std::atomic<long> delay_ns{0};
  std::atomic<bool> stop{false};
  std::thread racer([&] {
    for (int round = 1; !stop.load(); ++round) {
      while (go.load() < round && !stop.load()) std::this_thread::yield();
      if (stop.load()) return;
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::nanoseconds(delay_ns.load());
      while (std::chrono::steady_clock::now() < until) {
      }
      const char* target = c.racer == Racer::SavesOntoTheSource ? "from" : "to";
      (void)::renameat(fd, "their-new", fd, target);
      done.store(round);
    }
  });

  std::mt19937 random(46);
  long average_ns = 200000;
  int lost = 0;
  int moved = 0;
  for (int round = 1; round <= ROUNDS; ++round) {
    write_test_file(join_path(folder, "from"), "ours-" + std::to_string(round));
    write_test_file(join_path(folder, "their-new"), "theirs-" + std::to_string(round));
    delay_ns.store(std::uniform_int_distribution<long>(0, 2 * average_ns)(random));
    const auto began = std::chrono::steady_clock::now();
    go.store(round);
    auto r = rename_no_replace_at(fd, "from", fd, "to");
    const long took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - began)
                          .count();
    average_ns = (average_ns * 15 + took) / 16;
    while (done.load() < round) std::this_thread::yield();
    moved += r ? 1 : 0;
    const auto now = contents();
    // Theirs may replace ours (their own rename does that), never the other way round.
    if (now.count("theirs-" + std::to_string(round)) == 0) ++lost;
    empty_folder();
  }
  stop.store(true);
  racer.join();
  EXPECT_EQ(lost, 0) << "of " << ROUNDS << " rounds";
  // The race left moves to be made: it did not win every round by refusing them all.
  EXPECT_GT(moved, ROUNDS / 10);
}

INSTANTIATE_TEST_SUITE_P(
    OnRealMounts, RenameRace,
    ::testing::Values(
        Case{"bindfs_save_onto_source", Mount::Bindfs, Racer::SavesOntoTheSource},
        Case{"bindfs_rename_onto_destination", Mount::Bindfs, Racer::RenamesOntoTheDestination},
        Case{"ntfs_save_onto_source", Mount::Ntfs, Racer::SavesOntoTheSource},
        Case{"exfat_save_onto_source", Mount::ExFat, Racer::SavesOntoTheSource},
        Case{"exfat_rename_onto_destination", Mount::ExFat, Racer::RenamesOntoTheDestination}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval
