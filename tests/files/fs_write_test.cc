/*
 * Tests the page's write commands (create, edit, move, delete and open) together with the
 * approvals they depend on. A create needs no token, but where the desktop or a shell runs files
 * by itself, it asks the owner through the yes/no dialog. Edit, move and delete take a one-use
 * token from grant or fs_request_approval, or rely on a file remembered for the session. The
 * PageWrite fixture starts each test with a.txt holding "original", reads the history folder where
 * edits keep the replaced text, and checks the log lines that approvals and actions leave.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "files/fs_approval.h"
#include "files/fs_write.h"
#include "files/remote_files.h"
#include "files_fixture.h"
#include "support/test_mounts.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::TempDir;
using mirval::testing::write_test_file;

class PageWrite : public FilesTest {
 protected:
  // Every test starts from this file and its known text.
  PageWrite() { write_test_file(at("a.txt"), "original"); }
  // Path of a kept copy inside file-history/manual under the program's local folder.
  std::string history(std::string_view name) {
    return join_path(t.local_file("file-history/manual"), name);
  }
  // Sorted names in the history folder. The error_code overload makes a missing folder give an
  // empty list instead of throwing.
  std::vector<std::string> history_names() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(t.local_file("file-history/manual"), ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string ts() { return std::to_string(t.clock().unix_seconds()); }
};

// A successful create returns JSON null, writes the bytes as given, and logs one "create" line
// whose detail is the path.
TEST_F(PageWrite, CreateWritesANewFileOnly) {
  auto r = fs_create(app(), at("new.txt"), "hello \xC3\xA9");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(read_test_file(at("new.txt")), "hello \xC3\xA9");
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["action"], "create");
  EXPECT_EQ(lines[0]["detail"], at("new.txt"));
}

// Every case fails before writing. Anything already at the path gives the same "exists" message,
// including a folder, a link to a file, and a link whose target is missing, so create never writes
// through a link.
TEST_F(PageWrite, CreateErrors) {
  TempDir outside;
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  // A link planted where the page will create a file, pointing outside the folders.
  ASSERT_EQ(::symlink(outside.file("planted.txt").c_str(), at("planted").c_str()), 0);
  ASSERT_EQ(::symlink(at("a.txt").c_str(), at("link-to-a").c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const std::string exists = "file already exists (use edit with approval)";
  const Case cases[] = {
      {"existing_file", at("a.txt"), exists},
      {"existing_folder", at("folder"), exists},
      {"dangling_link", at("planted"), exists},
      {"link_to_a_file", at("link-to-a"), exists},
      {"missing_parent", at("nowhere/new.txt"), "parent not found"},
      {"outside", outside.file("new.txt"), "outside authorized folders"},
      {"root", "/", "invalid path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(fs_create(app(), c.path, "new")), c.want);
  }
  // The failures leave a.txt as it was, make nothing at the dangling link's outside target, and
  // add no log line.
  EXPECT_EQ(read_test_file(at("a.txt")), "original");
  EXPECT_FALSE(path_exists(outside.file("planted.txt")));
  EXPECT_TRUE(log_lines().empty());
}

// Where a shell or the desktop runs files on its own, a create waits for the owner's yes in the
// approval box; a no writes nothing and answers as a missing approval does.
TEST_F(PageWrite, CreatesWhereTheDesktopRunsFilesAskTheOwner) {
  // HOME points at the test root and the XDG variables are unset, so the desktop's folders fall
  // back to .config and .local/share under HOME, as the XDG base directory rules give.
  auto& env = platform().headless_environment();
  env.set("HOME", root);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    env.set(name, std::nullopt);
  ASSERT_TRUE(create_dirs(at(".config/autostart")));
  ASSERT_TRUE(create_dirs(at(".local/share/applications")));
  ASSERT_TRUE(create_dirs(at("docs")));
  // An autostart entry, a shell startup file and an application entry: three places whose files
  // run without being opened by hand.
  for (const char* name :
       {".config/autostart/x.desktop", ".bash_aliases", ".local/share/applications/x.desktop"}) {
    SCOPED_TRACE(name);
    const std::string path = at(name);
    // Calls and log lines pile up over the rounds, so each round counts from its own starting
    // point.
    const auto asked_before = platform().recorder.calls_starting("dialogs.ask_yes_no").size();
    const auto logged_before = log_lines().size();

    // The dialog answers no first, then yes. error_of turns a success into "<ok: null>", so both
    // outcomes compare as strings.
    dialogs().answer_yes_no(false);
    EXPECT_EQ(error_of(fs_create(app(), path, "[Desktop Entry]\n")), "approval required");
    EXPECT_FALSE(path_exists(path));
    dialogs().answer_yes_no(true);
    EXPECT_EQ(error_of(fs_create(app(), path, "[Desktop Entry]\n")), "<ok: null>");
    EXPECT_EQ(read_test_file(path), "[Desktop Entry]\n");

    auto asked = platform().recorder.calls_starting("dialogs.ask_yes_no");
    // Two questions per round. The last one ends with "create:" and the path, so the owner sees
    // where the file would go.
    ASSERT_EQ(asked.size(), asked_before + 2);
    EXPECT_TRUE(asked.back().ends_with("create:\n" + path)) << asked.back();
    auto lines = log_lines();
    // Three lines per round: the refused approval (ok false), the given one (ok true), then the
    // create.
    ASSERT_EQ(lines.size(), logged_before + 3);
    EXPECT_EQ(dump_json(json{lines[logged_before]["action"], lines[logged_before]["ok"],
                             lines[logged_before + 1]["action"], lines[logged_before + 1]["ok"],
                             lines[logged_before + 2]["action"]}),
              R"(["approval:create",false,"approval:create",true,"create"])");
  }
  // A plain file in the same home is made without a question.
  const auto asked_before = platform().recorder.calls_starting("dialogs.ask_yes_no").size();
  EXPECT_EQ(error_of(fs_create(app(), at("docs/x.txt"), "x")), "<ok: null>");
  // No new question was asked for the plain file.
  EXPECT_EQ(platform().recorder.calls_starting("dialogs.ask_yes_no").size(), asked_before);
}

// What dotfile managers and sync tools leave: the desktop's folders as links into plain folders,
// and a view of ~/.config through bindfs. A create that lands in one of them asks, however the
// path is written, for the page and for the assistant's step alike.
TEST_F(PageWrite, CreatesThroughLinkedDesktopFoldersAskTheOwner) {
  auto& env = platform().headless_environment();
  env.set("HOME", root);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    env.set(name, std::nullopt);
  // Real folders that the desktop's folders will link into, plus docs and cfg-view, the empty
  // mount point for the view.
  for (const char* dir : {".config", ".local/share", "dotfiles/autostart", "dotfiles/applications",
                          "Sync/ssh", "docs", "cfg-view"})
    ASSERT_TRUE(create_dirs(at(dir))) << dir;
  ASSERT_EQ(::symlink(at("dotfiles/autostart").c_str(), at(".config/autostart").c_str()), 0);
  ASSERT_EQ(::symlink(at("dotfiles/applications").c_str(), at(".local/share/applications").c_str()),
            0);
  ASSERT_EQ(::symlink(at("Sync/ssh").c_str(), at(".ssh").c_str()), 0);
  std::unique_ptr<mirval::testing::BindfsMount> view;
  std::string no_view;
  // The bindfs view needs private mounts and FUSE. If either fails, the reason is kept, and only
  // the cfg-view cases are skipped.
  if (auto entered = mirval::testing::enter_private_mounts(); !entered) {
    no_view = entered.error().message;
  } else if (auto mounted = mirval::testing::BindfsMount::mount(at(".config"), at("cfg-view"));
             !mounted) {
    no_view = mounted.error().message;
  } else {
    view = std::move(*mounted);
  }
  struct Case {
    const char* path;
    bool asks;
  };
  // A path asks when it ends up in autostart, applications or .ssh, whether it is reached through
  // the link, through the link's real target, or through the view of .config. Plain files in the
  // same real folders do not ask.
  const Case cases[] = {
      {".config/autostart/a.desktop", true},
      {"dotfiles/autostart/b.desktop", true},
      {".local/share/applications/c.desktop", true},
      {"dotfiles/applications/d.desktop", true},
      {".ssh/authorized_keys", true},
      {"Sync/ssh/authorized_keys", true},
      {"cfg-view/autostart/e.desktop", true},
      {"cfg-view/f.conf", true},
      {"dotfiles/notes.txt", false},
      {"Sync/photo.txt", false},
      {"docs/g.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (std::string_view(c.path).starts_with("cfg-view") && !view) {
      std::cout << "[  SKIPPED ] the bindfs view: " << no_view << "\n";
      continue;
    }
    const std::string path = at(c.path);
    // create_step_needs_owner is the check used for the assistant's create step, and it must agree
    // with whether the page's create asks.
    EXPECT_EQ(create_step_needs_owner(app(), path), c.asks);
    const auto asked_before = platform().recorder.calls_starting("dialogs.ask_yes_no").size();
    // With the answer no, a path that asks fails and leaves nothing behind; a path that does not
    // ask is written at once without a question.
    dialogs().answer_yes_no(false);
    const std::string got = error_of(fs_create(app(), path, "ssh-ed25519 AAAA planted\n"));
    const auto asked =
        platform().recorder.calls_starting("dialogs.ask_yes_no").size() - asked_before;
    if (c.asks) {
      EXPECT_EQ(got, "approval required");
      EXPECT_EQ(asked, 1u);
      EXPECT_FALSE(entry_exists(path));
    } else {
      EXPECT_EQ(got, "<ok: null>");
      EXPECT_EQ(asked, 0u);
    }
  }
  // Nothing landed in the places the links and the view lead to.
  for (const char* dir : {"dotfiles/autostart", "dotfiles/applications", "Sync/ssh"})
    EXPECT_TRUE(std::filesystem::is_empty(at(dir))) << dir;
  // f.conf written through the view would have landed in .config.
  EXPECT_FALSE(entry_exists(at(".config/f.conf")));
}

TEST_F(PageWrite, EditNeedsATokenUsesItOnceAndKeepsACopy) {
  // The 0640 mode set here must still hold after the edit.
  ASSERT_EQ(::chmod(at("a.txt").c_str(), 0640), 0);
  const std::string token = grant("edit", at("a.txt"));
  auto r = fs_edit(app(), at("a.txt"), "changed", token);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_test_file(at("a.txt")), "changed");
  struct stat st {};
  ASSERT_EQ(::stat(at("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // One copy, named with the current second, holds the text from before the edit.
  EXPECT_EQ(history_names(), std::vector<std::string>{ts() + "-a.txt"});
  EXPECT_EQ(read_test_file(history(ts() + "-a.txt")), "original");
  // grant leaves an "approval:edit" line ahead of the edit's own line.
  EXPECT_EQ(logged_actions(), (std::vector<std::string>{"approval:edit", "edit"}));
  EXPECT_EQ(log_lines()[1]["detail"], at("a.txt"));

  // The same token a second time fails as if none had been given, because a token is used once.
  EXPECT_EQ(error_of(fs_edit(app(), at("a.txt"), "again", token)), "approval required");
  EXPECT_EQ(read_test_file(at("a.txt")), "changed");
}

TEST_F(PageWrite, EditErrorsComeInTheOrderOfTheChecks) {
  TempDir outside;
  write_test_file(outside.file("b.txt"), "theirs");
  const std::string token = grant("edit", at("a.txt"));
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  const std::string folder_token = grant("edit", at("folder"));
  struct Case {
    const char* name;
    std::string path;
    std::string token;
    std::string want;
  };
  // token_for_another_text shows that a token is bound to the path text as approved: "./a.txt"
  // names the same file but does not match it. a_folder passes the approval and then fails with
  // the OS's message for writing to a directory.
  const Case cases[] = {
      // A path error comes before any look at the token, which stays usable.
      {"outside_with_a_good_token", outside.file("b.txt"), token, "outside authorized folders"},
      {"missing_with_a_good_token", at("missing.txt"), token, "path not found"},
      {"no_such_token", at("a.txt"), "0000000000000000-00000001", "approval required"},
      {"token_for_another_text", at("./a.txt"), token, "approval invalid or expired"},
      {"a_folder", at("folder"), folder_token, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(fs_edit(app(), c.path, "x", c.token)), c.want);
  }
  EXPECT_EQ(read_test_file(outside.file("b.txt")), "theirs");
  EXPECT_FALSE(path_exists(history("missing.txt")));
  // Only the two grants are logged, and no failure logs an edit. The last line shows that a.txt's
  // token survived every failed attempt.
  EXPECT_EQ(logged_actions(), (std::vector<std::string>{"approval:edit", "approval:edit"}));
  EXPECT_TRUE(fs_edit(app(), at("a.txt"), "x", token));
}

TEST_F(PageWrite, RememberedFilesNeedNoTokenForTheSession) {
  dialogs().answer_yes_no(true);
  // With the final argument true and the dialog answering yes, the call returns a token and also
  // remembers the file for the session.
  auto remembered = fs_request_approval(app(), "edit", at("a.txt"), std::nullopt, true);
  ASSERT_TRUE(remembered);
  // Any token passes for the remembered file, even an empty one. The token string is also used as
  // the new text.
  for (const char* token : {"", "anything"}) {
    SCOPED_TRACE(token);
    EXPECT_TRUE(fs_edit(app(), at("a.txt"), token, token));
  }
  // The set holds the resolved file, so any spelling of its path passes.
  EXPECT_TRUE(fs_edit(app(), at("./a.txt"), "third", ""));
  EXPECT_EQ(read_test_file(at("a.txt")), "third");
  // The token of that grant is still there for a normal edit.
  EXPECT_TRUE(fs_edit(app(), at("a.txt"), "fourth", remembered->get<std::string>()));
  write_test_file(at("other.txt"), "o");
  // Remembering covers only that one file.
  EXPECT_EQ(error_of(fs_edit(app(), at("other.txt"), "x", "")), "approval required");
}

// A second copy within the same second gets " (2)" before the extension, so the first copy is not
// overwritten. The sorted list puts "-a (2).txt" first because a space sorts before a dot.
TEST_F(PageWrite, TwoEditsInOneSecondKeepTwoCopies) {
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(fs_request_approval(app(), "edit", at("a.txt"), std::nullopt, true));
  ASSERT_TRUE(fs_edit(app(), at("a.txt"), "first edit", ""));
  ASSERT_TRUE(fs_edit(app(), at("a.txt"), "second edit", ""));
  EXPECT_EQ(history_names(), (std::vector<std::string>{ts() + "-a (2).txt", ts() + "-a.txt"}));
  EXPECT_EQ(read_test_file(history(ts() + "-a.txt")), "original");
  EXPECT_EQ(read_test_file(history(ts() + "-a (2).txt")), "first edit");
  // After the clock moves on one second, the plain name is free again and takes the text replaced
  // last.
  t.clock().advance(std::chrono::seconds(1));
  ASSERT_TRUE(fs_edit(app(), at("a.txt"), "third edit", ""));
  EXPECT_EQ(read_test_file(history(ts() + "-a.txt")), "second edit");
}

// A folder that takes no new file (immutable) while the file in it stays writable; only a
// privileged process can set the flag, and only on file systems that have it.
class ImmutableFolder : public PageWrite {
 protected:
  // The file is written before locking, because nothing new can be made in the folder afterwards.
  // Without the privilege or file system support the test is skipped.
  void SetUp() override {
    ASSERT_EQ(::mkdir(at("locked").c_str(), 0755), 0);
    write_test_file(at("locked/doc.txt"), "before the edit");
    if (!set_immutable(true)) GTEST_SKIP() << "cannot make a folder immutable here";
  }
  // Clears the flag so that the temporary folder can be removed.
  void TearDown() override { set_immutable(false); }
  // Reads the folder's inode flags and writes them back with FS_IMMUTABLE_FL set or cleared. It
  // returns false if the open or either ioctl fails, and it closes the descriptor in both cases.
  bool set_immutable(bool on) {
    int fd = ::open(at("locked").c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
};

// No new file can be made in the locked folder, yet the edit succeeds. The old text is kept in the
// history folder, which lies elsewhere, and the file itself is written in place.
TEST_F(ImmutableFolder, EditWritesInPlaceOnceTheCopyExists) {
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(fs_request_approval(app(), "edit", at("locked/doc.txt"), std::nullopt, true));
  auto r = fs_edit(app(), at("locked/doc.txt"), "after", "");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_test_file(at("locked/doc.txt")), "after");
  EXPECT_EQ(read_test_file(history(ts() + "-doc.txt")), "before the edit");
}

// With no local data folder, no copy can be kept, and the edit in the locked folder then fails
// with the OS's permission error, leaving the old text in place.
TEST_F(ImmutableFolder, EditWithoutACopyLeavesTheFileAlone) {
  dialogs().answer_yes_no(true);
  ASSERT_TRUE(fs_request_approval(app(), "edit", at("locked/doc.txt"), std::nullopt, true));
  // Clearing the local folder and resolving the program folders again makes the app see the
  // change.
  platform().headless_folders().local = std::nullopt;
  state->program = ProgramFolders::resolve(app());
  EXPECT_EQ(error_of(fs_edit(app(), at("locked/doc.txt"), "after", "")),
            "Operation not permitted (os error 1)");
  EXPECT_EQ(read_test_file(at("locked/doc.txt")), "before the edit");
}

// Outside the locked folder, an edit goes ahead without a local data folder and keeps no copy.
TEST_F(PageWrite, EditsGoAheadWithoutALocalDataFolder) {
  platform().headless_folders().local = std::nullopt;
  state->program = ProgramFolders::resolve(app());
  const std::string token = grant("edit", at("a.txt"));
  ASSERT_TRUE(fs_edit(app(), at("a.txt"), "changed", token));
  EXPECT_EQ(read_test_file(at("a.txt")), "changed");
  EXPECT_FALSE(path_exists("file-history"));
}

// An existing file and a dangling link both count as taken, so a move never replaces anything.
TEST_F(PageWrite, MoveNeverReplacesAndKeepsTheTokenForAnotherTarget) {
  write_test_file(at("b.txt"), "b");
  ASSERT_EQ(::symlink(at("nowhere").c_str(), at("dangling").c_str()), 0);
  const std::string token = grant("move", at("a.txt"), at("b.txt"));
  EXPECT_EQ(error_of(fs_move(app(), at("a.txt"), at("b.txt"), token)), "exists");
  EXPECT_EQ(error_of(fs_move(app(), at("a.txt"), at("dangling"), token)), "exists");
  EXPECT_EQ(read_test_file(at("a.txt")), "original");
  EXPECT_EQ(read_test_file(at("b.txt")), "b");
  // The same token for a free target that the owner did not see: the texts must match.
  EXPECT_EQ(error_of(fs_move(app(), at("a.txt"), at("c.txt"), token)),
            "approval invalid or expired");

  ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
  const std::string free_token = grant("move", at("a.txt"), at("sub/c.txt"));
  ASSERT_TRUE(fs_move(app(), at("a.txt"), at("sub/c.txt"), free_token));
  EXPECT_EQ(read_test_file(at("sub/c.txt")), "original");
  EXPECT_FALSE(path_exists(at("a.txt")));
  auto lines = log_lines();
  EXPECT_EQ(lines.back()["action"], "move");
  // The detail is "source -> destination".
  EXPECT_EQ(lines.back()["detail"], at("a.txt") + " -> " + at("sub/c.txt"));
}

// A folder moves along with its contents. The second half needs /dev/shm on another device than
// root, and checks that the move fails with the OS's cross-device error, leaves the source where
// it was and puts nothing at the destination.
TEST_F(PageWrite, MoveMovesFoldersAndRefusesToLeaveTheFileSystem) {
  write_test_file(at("dir/inner.txt"), "inner");
  std::string token = grant("move", at("dir"), at("renamed"));
  ASSERT_TRUE(fs_move(app(), at("dir"), at("renamed"), token));
  EXPECT_EQ(read_test_file(at("renamed/inner.txt")), "inner");

  // The process id keeps this folder apart from those of other test processes.
  const std::string shm = "/dev/shm/mirval-files-" + std::to_string(::getpid());
  struct stat a {
  }, b{};
  if (::mkdir(shm.c_str(), 0700) != 0 || ::stat(shm.c_str(), &b) != 0 ||
      ::stat(root.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  // Both places are authorized, so the path check passes and the failure comes from the rename
  // itself.
  state->folders.set({root, shm});
  token = grant("move", at("a.txt"), shm + "/a.txt");
  EXPECT_EQ(error_of(fs_move(app(), at("a.txt"), shm + "/a.txt", token)),
            "Invalid cross-device link (os error 18)");
  EXPECT_EQ(read_test_file(at("a.txt")), "original");
  EXPECT_FALSE(path_exists(shm + "/a.txt"));
  ::rmdir(shm.c_str());
}

// Deletes go through the platform trash. The file, and then a folder with its contents, appear in
// the headless trash folder, and the recorder holds one call per delete with its path.
TEST_F(PageWrite, DeleteMovesToTheTrash) {
  write_test_file(at("dir/inner.txt"), "inner");
  std::string token = grant("delete", at("a.txt"));
  ASSERT_TRUE(fs_delete(app(), at("a.txt"), token));
  const std::string trash = platform().headless_trash().trash_dir();
  EXPECT_FALSE(path_exists(at("a.txt")));
  EXPECT_EQ(read_test_file(join_path(trash, "a.txt")), "original");
  token = grant("delete", at("dir"));
  ASSERT_TRUE(fs_delete(app(), at("dir"), token));
  EXPECT_EQ(read_test_file(join_path(trash, "dir/inner.txt")), "inner");
  EXPECT_EQ(platform().recorder.calls_starting("trash."),
            (std::vector<std::string>{"trash.move_to_trash " + at("a.txt"),
                                      "trash.move_to_trash " + at("dir")}));
  EXPECT_EQ(log_lines().back()["action"], "delete");
  EXPECT_EQ(log_lines().back()["detail"], at("dir"));
}

// A failing trash call becomes "recycle failed", but the approval is still spent (only its log
// line exists). A retry with the same token after the trash works again gets "approval required".
TEST_F(PageWrite, AFailedTrashLeavesTheFileAndUsesUpTheToken) {
  platform().recorder.fail("trash.move_to_trash", "no trash here");
  const std::string token = grant("delete", at("a.txt"));
  EXPECT_EQ(error_of(fs_delete(app(), at("a.txt"), token)), "recycle failed");
  EXPECT_EQ(read_test_file(at("a.txt")), "original");
  EXPECT_EQ(logged_actions(), std::vector<std::string>{"approval:delete"});
  platform().recorder.unfail("trash.move_to_trash");
  EXPECT_EQ(error_of(fs_delete(app(), at("a.txt"), token)), "approval required");
  EXPECT_EQ(read_test_file(at("a.txt")), "original");
}

// A token is bound to its action, so a move grant is refused for delete before the trash is
// called.
TEST_F(PageWrite, DeleteRefusesATokenForAnotherAction) {
  const std::string token = grant("move", at("a.txt"), at("b.txt"));
  EXPECT_EQ(error_of(fs_delete(app(), at("a.txt"), token)), "approval invalid or expired");
  EXPECT_TRUE(path_exists(at("a.txt")));
  EXPECT_TRUE(platform().recorder.calls_starting("trash.").empty());
}

// The opener gets the resolved path, without "./". Its own error message is passed back unchanged,
// a path outside the folders is refused before reaching it, and only the successful open is
// logged.
TEST_F(PageWrite, OpenHandsTheResolvedPathToTheOpener) {
  ASSERT_TRUE(fs_open_path(app(), at("./a.txt")));
  EXPECT_EQ(platform().recorder.calls_starting("opener.open_path"),
            std::vector<std::string>{"opener.open_path " + at("a.txt")});
  EXPECT_EQ(logged_actions(), std::vector<std::string>{"open_path"});
  platform().recorder.fail("opener.open_path", "no handler for this file");
  EXPECT_EQ(error_of(fs_open_path(app(), at("a.txt"))), "no handler for this file");
  EXPECT_EQ(error_of(fs_open_path(app(), "/etc/hostname")), "outside authorized folders");
  EXPECT_EQ(logged_actions().size(), 1u);
}

}  // namespace
}  // namespace mirval::files
