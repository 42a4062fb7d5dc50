/*
 * Tests the fault plan that makes the checked file operations fail, then uses it on several of the
 * program's saves. A FaultPlan names an operation kind, which call of that kind to fail, counting
 * from one, and the errno to set; while a plan is set, fault_calls counts calls per kind, and a
 * plan with nth 0 only counts. SaveFaults runs each save once without failure to learn how many
 * calls of each kind it makes, then reruns it failing each of those calls in turn with ENOSPC and
 * with EIO. After every run the files must hold the old state or the new one, whole.
 */
#include "common/fault_injection.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/safe_fs.h"
#include "core/settings.h"
#include "files/activity_log.h"
#include "files/files_fixture.h"
#include "files/files_state.h"
#include "files/fs_write.h"
#include "remote/session_token.h"

namespace mirval {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::write_test_file;

// Clears the plan however a test ends.
struct PlanGuard {
  // The plan is global, so a test left early by a failed ASSERT would otherwise make later tests'
  // calls fail.
  ~PlanGuard() { set_fault_plan(std::nullopt); }
};

TEST(FaultInjection, FailsTheNthCallOfItsKindOnly) {
  PlanGuard guard;
  mirval::testing::TempDir dir;
  const std::string path = dir.file("f");
  // Fails the second fsync; the write between does not count toward it, because counts are kept
  // per kind.
  set_fault_plan(FaultPlan{FileOp::Fsync, 2, ENOSPC});
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
  ASSERT_TRUE(fd.valid());
  EXPECT_EQ(checked_fsync(fd.get()), 0);
  EXPECT_EQ(checked_write(fd.get(), "ab", 2), 2);
  EXPECT_EQ(checked_fsync(fd.get()), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(checked_fsync(fd.get()), 0);
  // The failed call is counted too: three fsyncs in all, and one write.
  EXPECT_EQ(fault_calls(FileOp::Fsync), 3u);
  EXPECT_EQ(fault_calls(FileOp::Write), 1u);
}

TEST(FaultInjection, APlannedWriteStoresHalfThenTheNextFails) {
  PlanGuard guard;
  mirval::testing::TempDir dir;
  const std::string path = dir.file("f");
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
  set_fault_plan(FaultPlan{FileOp::Write, 1, EIO});
  // Of six bytes, three are stored and reported as a short write; the caller's retry of the rest
  // is the call that fails.
  EXPECT_EQ(checked_write(fd.get(), "abcdef", 6), 3);
  EXPECT_EQ(checked_write(fd.get(), "def", 3), -1);
  EXPECT_EQ(errno, EIO);
  // The plan fails only once, so this retry stores the rest and the file reads whole.
  EXPECT_EQ(checked_write(fd.get(), "def", 3), 3);
  set_fault_plan(std::nullopt);
  EXPECT_EQ(read_test_file(path), "abcdef");
  // Without a plan nothing is counted.
  EXPECT_EQ(fault_calls(FileOp::Write), 0u);
}

TEST(FaultInjection, ReachesTheSafeOperations) {
  PlanGuard guard;
  mirval::testing::TempDir dir;
  write_test_file(dir.file("f"), "old");
  struct Case {
    const char* name;
    FileOp op;
    std::function<Result<void>()> run;
  };
  // Each case fails the first call of one kind inside one operation; "f" starts as "old" and "g"
  // and "h" do not exist, so afterwards f must still read "old" and neither new name may appear.
  const Case cases[] = {
      {"replace_write", FileOp::Write, [&] { return replace_file_atomic(dir.file("f"), "new"); }},
      {"replace_fsync", FileOp::Fsync, [&] { return replace_file_atomic(dir.file("f"), "new"); }},
      {"replace_rename", FileOp::Rename, [&] { return replace_file_atomic(dir.file("f"), "new"); }},
      {"atomic_write", FileOp::Write, [&] { return write_file_atomic(dir.file("f"), "new"); }},
      {"atomic_fsync", FileOp::Fsync, [&] { return write_file_atomic(dir.file("f"), "new"); }},
      {"atomic_rename", FileOp::Rename, [&] { return write_file_atomic(dir.file("f"), "new"); }},
      {"create_write", FileOp::Write, [&] { return create_file_exclusive(dir.file("g"), "new"); }},
      {"move_rename", FileOp::Rename,
       [&] { return rename_no_replace(dir.file("f"), dir.file("h")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_fault_plan(FaultPlan{c.op, 1, ENOSPC});
    auto r = c.run();
    // Cleared before the checks, so the plan cannot fail the reads that judge the result.
    set_fault_plan(std::nullopt);
    ASSERT_FALSE(r);
    // The failed call's errno comes back as the error's os_code.
    EXPECT_EQ(r.error().os_code, ENOSPC);
    EXPECT_EQ(read_test_file(dir.file("f")), "old");
    EXPECT_FALSE(entry_exists(dir.file("g")));
    EXPECT_FALSE(entry_exists(dir.file("h")));
  }
  // Nothing is left behind in the folder: no temporary file survives a failure.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"f"});
}

// What a save left: the old state, the new one, or something else (a part, a mix, nothing).
enum class Outcome { Old, New, Damaged };

// One save of the program's, with how to set up the old state and judge what is there after.
struct Subject {
  const char* name;
  // Puts the old state in place, so judge reports Outcome::Old before run.
  std::function<void()> set_up;
  // Makes the save once; its result is discarded, since only what it leaves on disk is judged.
  std::function<void()> run;
  // Reads back what is on disk and says which state it is.
  std::function<Outcome()> judge;
};

class SaveFaults : public files::FilesTest {
 protected:
  SaveFaults() {
    // Texts of different lengths and last lines, so a file cut short or mixed from both matches
    // neither and is judged Damaged.
    old_text = std::string(40000, 'o') + "\nold end\n";
    new_text = std::string(70000, 'n') + "\nnew end\n";
  }

  // The user's folder holds only the named entries: a failed save leaves no temporary file.
  bool folder_holds_only(std::vector<std::string> names) {
    std::vector<std::string> have;
    for (auto& e : std::filesystem::directory_iterator(root))
      have.push_back(e.path().filename().string());
    // Both sides are sorted, so the order the folder lists its entries in does not matter.
    std::sort(have.begin(), have.end());
    std::sort(names.begin(), names.end());
    return have == names;
  }

  void clear_folder() {
    for (auto& e : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(e.path());
  }

  // Every copy kept before an edit holds the whole old text.
  bool history_whole() {
    // With the error_code form, a missing history folder gives an empty walk, and the history
    // counts as whole.
    std::error_code ec;
    for (auto& e :
         std::filesystem::recursive_directory_iterator(t.local_file("file-history"), ec)) {
      if (e.is_regular_file() && read_test_file(e.path().string()) != old_text) return false;
    }
    return true;
  }

  std::vector<Subject> subjects() {
    const std::string a = at("a.txt"), fresh = at("new.txt"), moved = at("moved.txt");
    auto text_at = [](const std::string& path) -> std::optional<std::string> {
      auto bytes = read_file(path);
      return bytes ? std::optional(*bytes) : std::nullopt;
    };
    return {
        {"edit",
         [=, this] {
           clear_folder();
           write_test_file(a, old_text);
           state->session_edits.set({a});
         },
         [=, this] { (void)files::fs_edit(app(), a, new_text, ""); },
         [=, this] {
           auto now = text_at(a);
           // A stray temporary file or a partial history copy makes it Damaged even when a.txt
           // itself is whole.
           if (!folder_holds_only({"a.txt"}) || !history_whole()) return Outcome::Damaged;
           return now == old_text   ? Outcome::Old
                  : now == new_text ? Outcome::New
                                    : Outcome::Damaged;
         }},
        {"create", [this] { clear_folder(); },
         [=, this] { (void)files::fs_create(app(), fresh, new_text); },
         [=, this] {
           // The old state of a create is no file and an empty folder.
           if (!entry_exists(fresh) && folder_holds_only({})) return Outcome::Old;
           return text_at(fresh) == new_text && folder_holds_only({"new.txt"}) ? Outcome::New
                                                                               : Outcome::Damaged;
         }},
        {"move",
         [=, this] {
           clear_folder();
           write_test_file(a, old_text);
           // A token is granted on each set_up, so every run of the move has its own.
           move_token = grant("move", a, moved);
         },
         [=, this] { (void)files::fs_move(app(), a, moved, move_token); },
         [=, this] {
           if (text_at(a) == old_text && folder_holds_only({"a.txt"})) return Outcome::Old;
           if (text_at(moved) == old_text && folder_holds_only({"moved.txt"})) return Outcome::New;
           return Outcome::Damaged;
         }},
        {"token", [this] { remote::save_token(app(), "old-token"); },
         [this] { remote::save_token(app(), "new-token-that-is-longer"); },
         [this] {
           // The new token is longer than the old, so one cut short or mixed matches neither.
           auto held = remote::load_token(app());
           return held == "old-token"                  ? Outcome::Old
                  : held == "new-token-that-is-longer" ? Outcome::New
                                                       : Outcome::Damaged;
         }},
        {"settings",
         [this] {
           save_settings(app(), Settings{"Ctrl+Alt+O", std::nullopt});
         },
         [this] {
           save_settings(app(), Settings{"Ctrl+Shift+Alt+N", true});
         },
         [this] {
           auto text = read_file(t.roaming_file("settings.json"));
           auto read = text ? parse_settings(*text) : std::nullopt;
           // A file that does not parse gives none, which equals neither Settings value, so it is
           // Damaged.
           if (read == Settings{"Ctrl+Alt+O", std::nullopt}) return Outcome::Old;
           if (read == Settings{"Ctrl+Shift+Alt+N", true}) return Outcome::New;
           return Outcome::Damaged;
         }},
        {"folder_list",
         [this] {
           state->folders.set({root});
           files::save_authorized_folders(*state);
         },
         [this] {
           state->folders.set({root, t.local_dir() + "/../other"});
           files::save_authorized_folders(*state);
         },
         [this] {
           auto text = read_file(state->folders_file);
           auto list = text ? files::parse_folder_list(*text) : std::vector<std::string>{};
           if (list == std::vector<std::string>{root}) return Outcome::Old;
           // The second entry is not compared, only the count and the first.
           if (list.size() == 2 && list[0] == root) return Outcome::New;
           return Outcome::Damaged;
         }},
        {"activity_log",
         [this] {
           std::filesystem::remove(state->activity_file);
           // Three old lines make the old state; the judge counts whole lines.
           for (int i = 0; i < 3; ++i) files::log_fs_activity(app(), "read", "old line", true);
         },
         [this] { files::log_fs_activity(app(), "edit", std::string(300, 'x'), true); },
         [this] {
           auto text = read_file(state->activity_file);
           if (!text) return Outcome::Damaged;
           int lines = 0;
           std::string_view rest = *text;
           while (!rest.empty()) {
             const auto end = rest.find('\n');
             // A last line with no newline is an append cut short, so it is Damaged.
             if (end == std::string_view::npos) return Outcome::Damaged;
             auto line = parse_json(rest.substr(0, end));
             if (!line || !line->is_object()) return Outcome::Damaged;
             ++lines;
             rest.remove_prefix(end + 1);
           }
           // Three whole lines are the old state and four the new; any other count is Damaged.
           return lines == 3 ? Outcome::Old : lines == 4 ? Outcome::New : Outcome::Damaged;
         }},
    };
  }

  std::string old_text, new_text, move_token;
};

// Every write, fsync, rename and copy each save makes is failed in turn, with a full disk and
// with an I/O error: the state afterwards is the old one or the new one, whole.
TEST_F(SaveFaults, EveryFailureLeavesTheOldOrTheNewContent) {
  PlanGuard guard;
  constexpr FileOp OPS[] = {FileOp::Write, FileOp::Fsync, FileOp::Rename, FileOp::Copy};
  constexpr const char* OP_NAMES[] = {"write", "fsync", "rename", "copy"};
  int tried = 0, damaged = 0;
  for (const auto& s : subjects()) {
    SCOPED_TRACE(s.name);
    for (std::size_t k = 0; k < std::size(OPS); ++k) {
      // How many calls of the kind the save makes, counted on a run without failure.
      s.set_up();
      // nth 0 fails no call; it only makes the calls of this kind counted.
      set_fault_plan(FaultPlan{OPS[k], 0, 0});
      s.run();
      const std::uint64_t calls = fault_calls(OPS[k]);
      set_fault_plan(std::nullopt);
      // The unfailed run must reach the new state, or the subject or its judge is wrong and no
      // failed run would prove anything.
      ASSERT_EQ(s.judge(), Outcome::New);
      for (int error : {ENOSPC, EIO}) {
        // Each call from the first to the last is failed in a run of its own; a kind the save
        // never calls is not tried.
        for (std::uint64_t nth = 1; nth <= calls; ++nth) {
          SCOPED_TRACE(std::string(OP_NAMES[k]) + " #" + std::to_string(nth) + " " +
                       (error == ENOSPC ? "ENOSPC" : "EIO"));
          s.set_up();
          // set_up must bring back the old state after the previous run, whatever that run left.
          ASSERT_EQ(s.judge(), Outcome::Old);
          set_fault_plan(FaultPlan{OPS[k], nth, error});
          s.run();
          set_fault_plan(std::nullopt);
          ++tried;
          const Outcome after = s.judge();
          EXPECT_NE(after, Outcome::Damaged);
          if (after == Outcome::Damaged) ++damaged;
        }
      }
    }
  }
  // Prints the totals so a run shows how many failures were exercised.
  std::printf("[ fault injection ] %d failed calls injected, %d left a damaged file\n", tried,
              damaged);
  EXPECT_EQ(damaged, 0);
}

}  // namespace
}  // namespace mirval
