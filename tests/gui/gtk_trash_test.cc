// The freedesktop trash of the backend (https://specifications.freedesktop.org/trash-spec/latest/)
// on real folders: the home trash, the trash of another mount's top folder, names that clash, and
// moves that fail or meet an entry changed since the check.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "common/fault_injection.h"
#include "common/file_io.h"
#include "common/safe_fs.h"
#include "gui/fresh_xdg_home.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"
#include "support/test_mounts.h"
#include "support/unprivileged.h"

namespace mirval::platform::gtk {
namespace {

constexpr std::int64_t DELETED_AT = 1700000000;

// An entry as the file commands hand it over once checked.
struct Checked {
  ParentDir parent;
  TrashEntry entry;
};

Checked check(const std::string& path) {
  Checked out;
  auto parent = open_parent_nofollow(path);
  EXPECT_TRUE(parent) << path;
  auto id = entry_id_nofollow(path);
  EXPECT_TRUE(id) << path;
  if (!parent || !id) return out;
  out.parent = std::move(*parent);
  out.entry = TrashEntry{out.parent.fd.get(), out.parent.name, *id, path, DELETED_AT};
  return out;
}

// The info file the trash should hold for an entry restored to `path` (already encoded).
std::string info_for(const std::string& encoded_path) {
  const std::time_t when = DELETED_AT;
  std::tm local{};
  ::localtime_r(&when, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + encoded_path + "\nDeletionDate=" + date + "\n";
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Writes a file, making its folder first.
bool put(const std::string& path, std::string_view bytes) {
  return create_dirs(path.substr(0, path.rfind('/'))) && write_file(path, bytes);
}

std::string text_of(const std::string& path) {
  auto bytes = read_file(path);
  return bytes ? *bytes : "<missing>";
}

class GtkTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fresh_xdg_home("/tmp/mirval-trash-XXXXXX");
    work = home + "/work";
    ASSERT_TRUE(create_dirs(work));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  std::string trash_files() const { return home + "/data/Trash/files"; }
  std::string trash_info() const { return home + "/data/Trash/info"; }

  std::string home, work;
  std::unique_ptr<Trash> trash = make_gtk_trash();
};

TEST_F(GtkTrash, MovesAFileWhereTheUserCanRestoreIt) {
  ASSERT_TRUE(put(work + "/notes.txt", "kept"));
  auto c = check(work + "/notes.txt");
  ASSERT_TRUE(trash->move_to_trash(c.entry));
  EXPECT_FALSE(path_exists(work + "/notes.txt"));
  EXPECT_EQ(text_of(trash_files() + "/notes.txt"), "kept");
  EXPECT_EQ(text_of(trash_info() + "/notes.txt.trashinfo"), info_for(work + "/notes.txt"));

  auto missing = trash->move_to_trash(c.entry);
  EXPECT_FALSE(missing);
}

// The data folder reached through a link, as with a linked ~/.local: the trash is where the link
// leads, and the entry's path is recorded as the file commands resolved it.
TEST_F(GtkTrash, ADataFolderReachedThroughALinkKeepsItsTrash) {
  ASSERT_TRUE(create_dirs(home + "/dotfiles/share"));
  ASSERT_EQ(::symlink((home + "/dotfiles/share").c_str(), (home + "/linked").c_str()), 0);
  // Before GLib first reads the variable in this process.
  ::setenv("XDG_DATA_HOME", (home + "/linked").c_str(), 1);
  ASSERT_TRUE(put(work + "/notes.txt", "kept"));
  ASSERT_TRUE(trash->move_to_trash(check(work + "/notes.txt").entry));
  EXPECT_EQ(text_of(home + "/dotfiles/share/Trash/files/notes.txt"), "kept");
  EXPECT_EQ(text_of(home + "/dotfiles/share/Trash/info/notes.txt.trashinfo"),
            info_for(work + "/notes.txt"));
}

// A folder moves whole; names that need it are percent-encoded in the info file.
TEST_F(GtkTrash, MovesAFolderWithItsContents) {
  const std::string dir = work + "/50% off & more";
  ASSERT_TRUE(put(dir + "/inner.txt", "inner"));
  ASSERT_TRUE(trash->move_to_trash(check(dir).entry));
  EXPECT_FALSE(path_exists(dir));
  EXPECT_EQ(text_of(trash_files() + "/50% off & more/inner.txt"), "inner");
  EXPECT_EQ(text_of(trash_info() + "/50% off & more.trashinfo"),
            info_for(work + "/50%25%20off%20%26%20more"));
}

// NFS and other file systems answer a rename that must not replace with EINVAL or ENOSYS: files
// and folders still go to the trash, each under a name of its own.
TEST_F(GtkTrash, MovesWhereTheFileSystemCannotRenameWithoutReplacing) {
  for (int error : {EINVAL, ENOSYS}) {
    for (const char* kind : {"file", "folder"}) {
      const std::string folder = work + "/" + std::to_string(error);
      SCOPED_TRACE(folder + " " + kind);
      const std::string path = folder + "/" + kind;
      const std::string content = std::string(kind) + " " + std::to_string(error);
      ASSERT_TRUE(put(std::string(kind) == "file" ? path : path + "/inner", content));
      auto checked = check(path);
      set_fault_plan(FaultPlan{FileOp::Rename, 1, error});
      auto moved = trash->move_to_trash(checked.entry);
      set_fault_plan(std::nullopt);
      ASSERT_TRUE(moved) << moved.error().message;
      EXPECT_FALSE(path_exists(path));
    }
  }
  const std::string einval = std::to_string(EINVAL), enosys = std::to_string(ENOSYS);
  EXPECT_EQ(text_of(trash_files() + "/file"), "file " + einval);
  EXPECT_EQ(text_of(trash_files() + "/file.2"), "file " + enosys);
  EXPECT_EQ(text_of(trash_files() + "/folder/inner"), "folder " + einval);
  EXPECT_EQ(text_of(trash_files() + "/folder.2/inner"), "folder " + enosys);
  EXPECT_EQ(text_of(trash_info() + "/folder.2.trashinfo"),
            info_for(work + "/" + enosys + "/folder"));
}

// Each entry gets a name of its own in "files" and "info", whatever is there already: another
// entry of the same name, or a file in "files" without an info file.
TEST_F(GtkTrash, NamesThatClashAreNumbered) {
  ASSERT_TRUE(create_dirs(trash_files()));
  ASSERT_TRUE(put(trash_files() + "/stray.txt", "stray"));
  struct Case {
    const char* folder;
    const char* name;
    const char* trashed_as;
  };
  const Case cases[] = {
      {"a", "notes.txt", "notes.txt"},
      {"b", "notes.txt", "notes.2.txt"},
      {"c", "notes.txt", "notes.3.txt"},
      {"a", "stray.txt", "stray.2.txt"},
      {"a", "archive.tar.gz", "archive.tar.gz"},
      {"b", "archive.tar.gz", "archive.2.tar.gz"},
      {"a", "README", "README"},
      {"b", "README", "README.2"},
      {"a", ".hidden", ".hidden"},
      {"b", ".hidden", ".hidden.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
    const std::string path = work + "/" + c.folder + "/" + c.name;
    ASSERT_TRUE(put(path, c.folder));
    ASSERT_TRUE(trash->move_to_trash(check(path).entry));
    EXPECT_EQ(text_of(trash_files() + "/" + c.trashed_as), c.folder);
    EXPECT_EQ(text_of(trash_info() + "/" + c.trashed_as + ".trashinfo"), info_for(path));
  }
  EXPECT_EQ(text_of(trash_files() + "/stray.txt"), "stray");
  EXPECT_FALSE(path_exists(trash_info() + "/stray.txt.trashinfo"));
}

// A name as long as a folder allows still leaves room for the info file's suffix.
TEST_F(GtkTrash, ALongNameIsShortenedToFitItsInfoFile) {
  const std::string name(NAME_MAX, 'n');
  ASSERT_TRUE(put(work + "/" + name, "long"));
  ASSERT_TRUE(trash->move_to_trash(check(work + "/" + name).entry));
  const std::string kept(NAME_MAX - std::strlen(".trashinfo"), 'n');
  EXPECT_EQ(text_of(trash_files() + "/" + kept), "long");
  EXPECT_EQ(text_of(trash_info() + "/" + kept + ".trashinfo"), info_for(work + "/" + name));

  ASSERT_TRUE(put(work + "/again/" + name, "again"));
  ASSERT_TRUE(trash->move_to_trash(check(work + "/again/" + name).entry));
  const std::string numbered = std::string(kept.size() - 2, 'n') + ".2";
  EXPECT_EQ(text_of(trash_files() + "/" + numbered), "again");
  EXPECT_EQ(text_of(trash_info() + "/" + numbered + ".trashinfo"),
            info_for(work + "/again/" + name));
}

// Nothing moves, and no info file is left behind, when the move fails or the entry is no longer
// the one that was checked.
TEST_F(GtkTrash, AMoveThatCannotBeMadeLeavesEverythingInPlace) {
  const std::string outside = home + "/outside";
  struct Case {
    const char* name;
    // Runs between the check and the move, on the folder holding the entry "f.txt".
    std::function<void(const std::string& dir)> meanwhile;
    std::optional<FaultPlan> fault;
    // Where the entry is afterwards, in the work folder, with its text.
    const char* entry_now;
    const char* text_now;
  };
  const Case cases[] = {
      {"rename_fails", [](const std::string&) {}, FaultPlan{FileOp::Rename, 1, EIO},
       "rename_fails/f.txt", "original"},
      {"entry_replaced",
       [](const std::string& dir) {
         ASSERT_TRUE(put(dir + "/other", "other"));
         ASSERT_EQ(::rename((dir + "/other").c_str(), (dir + "/f.txt").c_str()), 0);
       },
       std::nullopt, "entry_replaced/f.txt", "other"},
      {"entry_moved_away",
       [](const std::string& dir) {
         ASSERT_EQ(::rename((dir + "/f.txt").c_str(), (dir + "/g.txt").c_str()), 0);
       },
       std::nullopt, "entry_moved_away/g.txt", "original"},
      // The folder swapped for a link to one outside holding a file of the same name.
      {"folder_swapped_for_a_link",
       [&](const std::string& dir) {
         ASSERT_TRUE(put(outside + "/f.txt", "outside"));
         ASSERT_EQ(::rename(dir.c_str(), (dir + "-away").c_str()), 0);
         ASSERT_EQ(::symlink(outside.c_str(), dir.c_str()), 0);
       },
       std::nullopt, "folder_swapped_for_a_link-away/f.txt", "original"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = work + "/" + c.name;
    ASSERT_TRUE(put(dir + "/f.txt", "original"));
    auto checked = check(dir + "/f.txt");
    c.meanwhile(dir);
    set_fault_plan(c.fault);
    auto moved = trash->move_to_trash(checked.entry);
    set_fault_plan(std::nullopt);
    EXPECT_FALSE(moved);
    EXPECT_EQ(text_of(work + "/" + c.entry_now), c.text_now);
    EXPECT_EQ(names_in(trash_files()), std::vector<std::string>{});
    EXPECT_EQ(names_in(trash_info()), std::vector<std::string>{});
  }
  EXPECT_EQ(text_of(outside + "/f.txt"), "outside");
}

// The home trash is shared with the rest of the desktop: GIO's own trash and this one keep out of
// each other's names and write the same info files.
TEST_F(GtkTrash, SharesTheHomeTrashWithGio) {
  const std::string name = "r\xC3\xA9sum\xC3\xA9 #1.txt";
  auto gio_trash = [&](const std::string& folder) {
    ASSERT_TRUE(put(work + "/" + folder + "/" + name, folder));
    auto file = adopt(g_file_new_for_path((work + "/" + folder + "/" + name).c_str()));
    ASSERT_TRUE(g_file_trash(file.get(), nullptr, nullptr));
  };
  gio_trash("gio");
  ASSERT_TRUE(put(work + "/ours/" + name, "ours"));
  ASSERT_TRUE(trash->move_to_trash(check(work + "/ours/" + name).entry));
  gio_trash("gio-again");
  const std::string stem = "r\xC3\xA9sum\xC3\xA9 #1";
  EXPECT_EQ(text_of(trash_files() + "/" + name), "gio");
  EXPECT_EQ(text_of(trash_files() + "/" + stem + ".2.txt"), "ours");
  EXPECT_EQ(text_of(trash_files() + "/" + stem + ".3.txt"), "gio-again");

  // The same record but for the folder and the time.
  auto general = [&](std::string info, const std::string& folder) {
    const std::string at = "/" + folder + "/";
    if (auto i = info.find(at); i != std::string::npos) info.replace(i, at.size(), "/F/");
    auto date = info.find("DeletionDate=");
    for (std::size_t i = date; date != std::string::npos && i < info.size(); ++i) {
      if (info[i] >= '0' && info[i] <= '9') info[i] = 'N';
    }
    return info;
  };
  const std::string ours = text_of(trash_info() + "/" + stem + ".2.txt.trashinfo");
  EXPECT_EQ(ours, info_for(work + "/ours/r%C3%A9sum%C3%A9%20%231.txt"));
  EXPECT_EQ(general(text_of(trash_info() + "/" + name + ".trashinfo"), "gio"),
            general(ours, "ours"));
}

// An entry on another mount than the home trash goes to the trash of its mount's top folder,
// never across mounts. The mount is a tmpfs in a mount namespace of this process's own, so it
// goes away with the process.
class GtkTopDirTrash : public GtkTrash {
 protected:
  void SetUp() override {
    GtkTrash::SetUp();
    top = home + "/mnt";
    ASSERT_TRUE(create_dirs(top));
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      GTEST_SKIP() << "no mount namespace of our own here: " << std::strerror(errno);
  }
  void TearDown() override {
    (void)::umount2(top.c_str(), MNT_DETACH);
    GtkTrash::TearDown();
  }
  // A fresh tmpfs at `top`; false (the case skipped) where mounting is refused.
  bool mount_fresh() {
    (void)::umount2(top.c_str(), MNT_DETACH);
    return ::mount("tmpfs", top.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0;
  }
  std::string top;
};

TEST_F(GtkTopDirTrash, AnEntryOnAnotherMountGoesToItsTopFolder) {
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char* name;
    std::function<void(const std::string& top)> prepare;
    // The trash folder used under the top folder, "U" standing for the user's id; none when the
    // entry must stay where it is.
    const char* trash;
  };
  const Case cases[] = {
      {"own_trash", [](const std::string&) {}, ".Trash-U"},
      {"shared_sticky_trash",
       [](const std::string& top) {
         ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 0777), 0);
         ASSERT_EQ(::chmod((top + "/.Trash").c_str(), 01777), 0);
       },
       ".Trash/U"},
      {"shared_trash_without_sticky_bit",
       [](const std::string& top) { ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 0777), 0); },
       ".Trash-U"},
      {"shared_trash_a_link",
       [](const std::string& top) {
         ASSERT_EQ(::mkdir((top + "/elsewhere").c_str(), 01777), 0);
         ASSERT_EQ(::symlink("elsewhere", (top + "/.Trash").c_str()), 0);
       },
       ".Trash-U"},
      {"own_trash_a_link",
       [&](const std::string& top) {
         ASSERT_EQ(::mkdir((top + "/elsewhere").c_str(), 0700), 0);
         ASSERT_EQ(::symlink("elsewhere", (top + "/.Trash-" + uid).c_str()), 0);
       },
       nullptr},
      {"own_trash_of_another_user",
       [&](const std::string& top) {
         ASSERT_EQ(::mkdir((top + "/.Trash-" + uid).c_str(), 0700), 0);
         ASSERT_EQ(::chown((top + "/.Trash-" + uid).c_str(), 65534, 65534), 0);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!mount_fresh()) GTEST_SKIP() << "mounting a tmpfs is refused: " << std::strerror(errno);
    c.prepare(top);
    const std::string path = top + "/sub/f.txt";
    ASSERT_TRUE(put(path, c.name));
    auto moved = trash->move_to_trash(check(path).entry);
    EXPECT_EQ(names_in(trash_files()), std::vector<std::string>{});
    EXPECT_EQ(names_in(top + "/elsewhere"), std::vector<std::string>{});
    if (!c.trash) {
      EXPECT_FALSE(moved);
      EXPECT_EQ(text_of(path), c.name);
      continue;
    }
    ASSERT_TRUE(moved) << moved.error().message;
    std::string dir = top + "/" + c.trash;
    dir.replace(dir.size() - 1, 1, uid);
    EXPECT_FALSE(path_exists(path));
    EXPECT_EQ(text_of(dir + "/files/f.txt"), c.name);
    // Relative to the top folder, so the entry is restored wherever the mount is mounted.
    EXPECT_EQ(text_of(dir + "/info/f.txt.trashinfo"), info_for("sub/f.txt"));
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

// The top folder's trash is used only while it and its two halves are the user's own and no
// link: another user who owns "files" or "info", or a link there, could read or swap what is put
// in. Tried as an ordinary user, whose trash folder the administrator cannot be.
TEST_F(GtkTopDirTrash, TrashFoldersThatAreNotTheUsersOwnAreRefused) {
  using mirval::testing::Unprivileged;
  const std::string uid = std::to_string(Unprivileged::uid());
  // Made by root in the user's trash folder ("T" below), or in a shared ".Trash/<uid>" ("S").
  enum class Half { Own, OfRoot, Link };
  struct Case {
    const char* name;
    Half files;
    Half info;
    bool shared;
    // Where the entry goes: a trash folder under the top folder, or nowhere.
    const char* trash;
  };
  // The user reaches the top folder through the test's home.
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  const Case cases[] = {
      {"own_halves", Half::Own, Half::Own, false, ".Trash-U"},
      {"files_of_root", Half::OfRoot, Half::Own, false, nullptr},
      {"info_of_root", Half::Own, Half::OfRoot, false, nullptr},
      {"files_a_link", Half::Link, Half::Own, false, nullptr},
      {"info_a_link", Half::Own, Half::Link, false, nullptr},
      // The shared trash's own folder is passed over for the user's trash folder.
      {"shared_files_of_root", Half::OfRoot, Half::Own, true, ".Trash-U"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!mount_fresh()) GTEST_SKIP() << "mounting a tmpfs is refused: " << std::strerror(errno);
    ASSERT_EQ(::chmod(top.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir((top + "/elsewhere").c_str(), 0777), 0);
    std::string prepared = top + "/.Trash-" + uid;
    if (c.shared) {
      ASSERT_EQ(::mkdir((top + "/.Trash").c_str(), 01777), 0);
      prepared = top + "/.Trash/" + uid;
    }
    ASSERT_EQ(::mkdir(prepared.c_str(), 0700), 0);
    Unprivileged::give(prepared);
    Unprivileged::give(top + "/elsewhere");
    for (const auto& [half, kind] : {std::pair{"files", c.files}, std::pair{"info", c.info}}) {
      const std::string at = prepared + "/" + half;
      if (kind == Half::Link) {
        ASSERT_EQ(::symlink((top + "/elsewhere").c_str(), at.c_str()), 0);
        continue;
      }
      ASSERT_EQ(::mkdir(at.c_str(), 0777), 0);
      ASSERT_EQ(::chmod(at.c_str(), 0777), 0);
      if (kind == Half::Own) Unprivileged::give(at);
    }
    const std::string path = top + "/sub/f.txt";
    ASSERT_TRUE(put(path, c.name));
    Unprivileged::give(top + "/sub");

    auto answer = Unprivileged::run([&] {
      auto moved = make_gtk_trash()->move_to_trash(check(path).entry);
      return moved ? std::string("moved") : "refused: " + moved.error().message;
    });
    if (!answer) GTEST_SKIP() << answer.error().message;
    EXPECT_EQ(names_in(top + "/elsewhere"), std::vector<std::string>{});
    std::string dir = c.trash ? top + "/" + c.trash : std::string();
    if (c.trash) dir.replace(dir.size() - 1, 1, uid);
    if (dir != prepared) {
      EXPECT_EQ(names_in(prepared + "/files"), std::vector<std::string>{}) << *answer;
      EXPECT_EQ(names_in(prepared + "/info"), std::vector<std::string>{});
    }
    if (!c.trash) {
      EXPECT_TRUE(answer->starts_with("refused: ")) << *answer;
      EXPECT_EQ(text_of(path), c.name);
      continue;
    }
    EXPECT_EQ(*answer, "moved");
    EXPECT_EQ(text_of(dir + "/files/f.txt"), c.name);
    EXPECT_EQ(text_of(dir + "/info/f.txt.trashinfo"), info_for("sub/f.txt"));
  }
}

// A btrfs subvolume nested in another is a file system of its own on the same mount: a rename
// between the two answers EXDEV. An entry in it goes to the trash of the subvolume's own top
// folder (GIO's g_file_trash refuses it, that folder being no mount point); one beside the home
// trash still goes there. The file system is a btrfs image on a loop device, mounted in a mount
// namespace of the test's own.
class GtkBtrfsTrash : public GtkTrash {
 protected:
  void SetUp() override {
    GtkTrash::SetUp();
    if (auto entered = mirval::testing::enter_private_mounts(); !entered)
      GTEST_SKIP() << entered.error().message;
    top = home + "/btrfs";
    ASSERT_TRUE(create_dirs(top));
    auto mounted = mirval::testing::BtrfsMount::mount(home + "/btrfs.img", top);
    if (!mounted) GTEST_SKIP() << "no btrfs on a loop device here: " << mounted.error().message;
    btrfs = std::move(*mounted);
    // The home's data folder on the outer subvolume, before GLib first reads the variable.
    ::setenv("XDG_DATA_HOME", (top + "/data").c_str(), 1);
    auto nested = btrfs->create_subvolume(top + "/nested");
    ASSERT_TRUE(nested) << nested.error().message;
  }
  void TearDown() override {
    btrfs.reset();
    GtkTrash::TearDown();
  }
  std::string top;
  std::unique_ptr<mirval::testing::BtrfsMount> btrfs;
};

TEST_F(GtkBtrfsTrash, AnEntryInANestedSubvolumeGoesToItsOwnTrash) {
  const std::string uid = std::to_string(::geteuid());
  ASSERT_TRUE(put(top + "/nested/Docs/f.txt", "nested"));
  ASSERT_TRUE(create_dirs(top + "/nested/Docs/folder/inner"));
  ASSERT_TRUE(put(top + "/outer/g.txt", "outer"));
  struct stat outer {
  }, nested{};
  ASSERT_EQ(::stat(top.c_str(), &outer), 0);
  ASSERT_EQ(::stat((top + "/nested").c_str(), &nested), 0);
  ASSERT_NE(outer.st_dev, nested.st_dev);

  for (const char* name : {"f.txt", "folder"}) {
    SCOPED_TRACE(name);
    auto moved = trash->move_to_trash(check(top + "/nested/Docs/" + name).entry);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_FALSE(path_exists(top + "/nested/Docs/" + name));
    EXPECT_EQ(text_of(top + "/nested/.Trash-" + uid + "/info/" + name + ".trashinfo"),
              info_for(std::string("Docs/") + name));
  }
  EXPECT_EQ(text_of(top + "/nested/.Trash-" + uid + "/files/f.txt"), "nested");
  EXPECT_TRUE(std::filesystem::is_directory(top + "/nested/.Trash-" + uid + "/files/folder/inner"));
  struct stat st {};
  ASSERT_EQ(::lstat((top + "/nested/.Trash-" + uid).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  auto beside = trash->move_to_trash(check(top + "/outer/g.txt").entry);
  ASSERT_TRUE(beside) << beside.error().message;
  EXPECT_EQ(text_of(top + "/data/Trash/files/g.txt"), "outer");
  EXPECT_EQ(names_in(top + "/data/Trash/files"), std::vector<std::string>{"g.txt"});
  EXPECT_FALSE(path_exists(top + "/.Trash-" + uid));
}

}  // namespace
}  // namespace mirval::platform::gtk
