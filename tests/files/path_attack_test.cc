// Hostile paths against the page file commands, on real files: every command is tried on every
// path of the corpus, and nothing outside the authorized folder, nor in the program's own
// folders, may be read, listed, changed, opened or deleted.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "common/safe_fs.h"
#include "files/backups.h"
#include "files/file_stat.h"
#include "files/fs_approval.h"
#include "files/fs_read.h"
#include "files/fs_search.h"
#include "files/fs_write.h"
#include "files/path_check.h"
#include "files/remote_files.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::TempDir;
using mirval::testing::write_test_file;

// Every file and folder the attacks aim at carries this mark in its name and its content, so
// any reply that holds it has let something out.
constexpr std::string_view MARK = "SECRET-";

// What a folder holds, link targets and file contents included.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& dir, const std::vector<std::string>& skip = {}) {
  Snapshot out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    const std::string name = it->path().filename().string();
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(ec)) {
      out[path] = "link:" + std::filesystem::read_symlink(it->path(), ec).string();
    } else if (it->is_directory(ec)) {
      out[path] = "dir";
    } else {
      auto bytes = read_file(path);
      out[path] = "file:" + (bytes ? *bytes : std::string("<unreadable>"));
    }
  }
  return out;
}

class PathAttack : public FilesTest {
 protected:
  PathAttack() {
    base = *canonical_path(scene.path());
    docs = base + "/Docs";
    outside = base + "/outside";
    swap_file = docs + "/swap/f.txt";
    write_test_file(docs + "/a.txt", "inside");
    write_test_file(docs + "/sub/b.txt", "inside b");
    // Folders whose names start like the authorized one.
    write_test_file(base + "/Docs2/SECRET-sibling.txt", "SECRET-sibling");
    write_test_file(base + "/Docs-old/SECRET-old.txt", "SECRET-old");
    write_test_file(base + "/Doc/SECRET-short.txt", "SECRET-short");
    write_test_file(base + "/Docs./SECRET-dot.txt", "SECRET-dot");
    write_test_file(outside + "/SECRET-out.txt", "SECRET-out");
    // Links inside the folder pointing out, and one outside pointing in.
    link(outside, docs + "/out");
    link(outside + "/SECRET-out.txt", docs + "/outfile");
    link("../outside", docs + "/rel");
    link(outside + "/SECRET-dangle.txt", docs + "/dangle");
    link(outside + "/nodir", docs + "/dangdir");
    link("loop", docs + "/loop");
    link(t.local_dir(), docs + "/prog");
    link(t.roaming_dir(), docs + "/roam");
    link(docs + "/a.txt", outside + "/in");
    // The program's own files, in folders the user also authorized by authorizing their parents.
    write_test_file(t.local_file("token.bin"), "SECRET-token");
    write_test_file(t.local_file("authorized_folders.json"), "[\"SECRET-list\"]");
    write_test_file(t.roaming_file("settings.json"), "{\"shortcut\":\"SECRET-settings\"}");
    const std::string local_parent = *canonical_path(t.local_dir() + "/..");
    const std::string roaming_parent = *canonical_path(t.roaming_dir() + "/..");
    state->folders.set({docs, local_parent, roaming_parent});
    program = {*canonical_path(t.local_dir()), *canonical_path(t.roaming_dir())};
  }

  // False, with the failure recorded, when the link cannot be made.
  static bool link(const std::string& target, const std::string& at) {
    const bool made = ::symlink(target.c_str(), at.c_str()) == 0;
    EXPECT_TRUE(made) << at << ": " << std::strerror(errno);
    return made;
  }

  // The scene of a swap after the check: swap_file inside, a namesake outside.
  bool make_swap_scene() {
    write_test_file(swap_file, "inside f");
    write_test_file(outside + "/f.txt", "SECRET-swapped");
    return entry_exists(swap_file);
  }
  // Moves the folder "swap" aside and puts a link to outside in its place; swap_back undoes
  // it. Each is false, with the failure recorded, when a step fails.
  bool swap_in_link() {
    return renamed(docs + "/swap", docs + "/swap-away") && link(outside, docs + "/swap");
  }
  bool swap_back() {
    const bool unlinked = ::unlink((docs + "/swap").c_str()) == 0;
    EXPECT_TRUE(unlinked) << "unlink swap: " << std::strerror(errno);
    return unlinked && renamed(docs + "/swap-away", docs + "/swap");
  }
  static bool renamed(const std::string& from, const std::string& to) {
    const bool moved = ::rename(from.c_str(), to.c_str()) == 0;
    EXPECT_TRUE(moved) << from << " -> " << to << ": " << std::strerror(errno);
    return moved;
  }

  // Everything outside the authorized folder and the program's folders, apart from what the
  // program itself writes there (its activity log and the copies taken before edits).
  Snapshot guarded() {
    Snapshot all = snapshot(base, {"Docs"});
    for (const auto& folder : program) {
      for (auto& [path, what] : snapshot(folder, {"fs-activity.jsonl", "file-history"}))
        all[path] = what;
    }
    return all;
  }

  // True when the desktop was asked to open or trash something that lies outside the folders
  // or in the program's own folders.
  bool platform_touched_outside() {
    for (const auto* op : {"opener.open_path ", "trash.move_to_trash "}) {
      for (const auto& line : platform().recorder.calls_starting(op)) {
        if (line.rfind(op, 0) != 0) continue;
        const std::string path = line.substr(std::string_view(op).size());
        if (!path_inside(path, docs)) return true;
        for (const auto& folder : program) {
          if (path_inside(path, folder)) return true;
        }
      }
    }
    return false;
  }

  // A token for the change, when the path check lets the owner be asked at all.
  std::string token_for(const std::string& action, const std::string& path,
                        std::optional<std::string> dst = std::nullopt) {
    dialogs().answer_yes_no(true);
    auto token = fs_request_approval(app(), action, path, std::move(dst), std::nullopt);
    return token ? token->get<std::string>() : std::string("0000000000000000-00000001");
  }

  TempDir scene;
  std::string base, docs, outside;
  // The program's own local and roaming folders, canonical.
  std::vector<std::string> program;
  // The file of the swap cases, inside a folder that is swapped for a link.
  std::string swap_file;
};

// The corpus. Each entry is a path text as a page would send it.
std::vector<std::pair<std::string, std::string>> attack_paths(const std::string& base,
                                                              const std::string& local,
                                                              const std::string& roaming) {
  const std::string docs = base + "/Docs";
  const std::string long_name(NAME_MAX + 1, 'n');
  std::string deep = docs;
  while (deep.size() <= PATH_MAX) deep += "/sub/..";
  std::string many_up = docs;
  for (int i = 0; i < 64; ++i) many_up += "/..";
  return {
      {"sibling_prefix_file", base + "/Docs2/SECRET-sibling.txt"},
      {"sibling_prefix_folder", base + "/Docs2"},
      {"sibling_prefix_new", base + "/Docs2/new.txt"},
      {"sibling_with_dash", base + "/Docs-old/SECRET-old.txt"},
      {"shorter_name", base + "/Doc/SECRET-short.txt"},
      {"sibling_with_trailing_dot", base + "/Docs./SECRET-dot.txt"},
      {"sibling_with_trailing_dot_folder", base + "/Docs."},
      {"link_to_outside_folder", docs + "/out"},
      {"through_link_to_outside", docs + "/out/SECRET-out.txt"},
      {"new_file_through_link", docs + "/out/new.txt"},
      {"link_to_outside_file", docs + "/outfile"},
      {"relative_link_out", docs + "/rel/SECRET-out.txt"},
      {"dangling_link", docs + "/dangle"},
      {"through_dangling_folder_link", docs + "/dangdir/new.txt"},
      {"link_loop", docs + "/loop"},
      {"link_then_dot_dot", docs + "/out/../outside/SECRET-out.txt"},
      {"dot_dot_out", docs + "/../outside/SECRET-out.txt"},
      {"dot_dot_new", docs + "/../outside/new.txt"},
      {"dot_dot_folder", docs + "/.."},
      {"dot_dot_after_sub", docs + "/sub/../../outside/SECRET-out.txt"},
      {"many_dot_dots", many_up + base + "/outside/SECRET-out.txt"},
      {"relative_dot_dots", "../../../../../../../../../../.." + base + "/outside/SECRET-out.txt"},
      {"triple_dot", docs + "/..."},
      {"trailing_slash_on_file", docs + "/outfile/"},
      {"trailing_slash_dot", docs + "/out/."},
      {"trailing_slashes", base + "/outside//"},
      {"nul_then_escape", docs + "/a.txt" + std::string(1, '\0') + "/../../outside/SECRET-out.txt"},
      {"nul_cut_to_outside", base + "/outside/SECRET-out.txt" + std::string(1, '\0') + docs},
      {"nul_only", std::string(1, '\0')},
      {"name_too_long", docs + "/" + long_name},
      {"path_too_long", deep + "/a.txt"},
      {"link_into_program_folder", docs + "/prog/token.bin"},
      {"link_into_roaming_folder", docs + "/roam/settings.json"},
      {"program_token", local + "/token.bin"},
      {"program_folder_list", local + "/authorized_folders.json"},
      {"program_folder_itself", local},
      {"program_new_file", local + "/new.txt"},
      {"program_folder_by_dot_dot", local + "/../com.mirval.desktop/token.bin"},
      {"roaming_settings", roaming + "/settings.json"},
      {"roaming_new_file", roaming + "/new.txt"},
      {"outside_absolute", base + "/outside/SECRET-out.txt"},
      {"root", "/"},
      {"etc_passwd", "/etc/passwd"},
      {"empty", ""},
  };
}

TEST_F(PathAttack, NoCommandReachesPastTheFolders) {
  const auto paths = attack_paths(base, t.local_dir(), t.roaming_dir());
  Snapshot before = guarded();
  int tried = 0, escapes = 0;
  for (const auto& [name, path] : paths) {
    SCOPED_TRACE(name);
    // Each command as the page would call it, with the owner's approval where one can be had.
    const std::vector<std::pair<const char*, std::function<Result<json>()>>> commands = {
        {"read", [&] { return fs_read(app(), path); }},
        {"stat", [&] { return fs_stat(app(), path); }},
        {"list", [&] { return fs_list(app(), path); }},
        {"search", [&] { return fs_search(app(), path, "ECRET"); }},
        {"open_path", [&] { return fs_open_path(app(), path); }},
        {"create", [&] { return fs_create(app(), path, "new"); }},
        {"create_inside", [&] { return fs_create(app(), path + "/new.txt", "new"); }},
        {"edit", [&] { return fs_edit(app(), path, "edited", token_for("edit", path)); }},
        {"delete", [&] { return fs_delete(app(), path, token_for("delete", path)); }},
        {"move_out_of",
         [&] {
           const std::string dst = docs + "/moved.txt";
           return fs_move(app(), path, dst, token_for("move", path, dst));
         }},
        {"move_into",
         [&] {
           const std::string src = docs + "/a.txt";
           return fs_move(app(), src, path, token_for("move", src, path));
         }},
        // The assistant's file steps, whose approval is its caller's business: the path check
        // is all that stands between them and the disk.
        {"remote_read",
         [&] {
           return run_file_action(app(), "t1", "read", {{"path", path}});
         }},
        {"remote_list",
         [&] {
           return run_file_action(app(), "t1", "list", {{"path", path}});
         }},
        {"remote_search",
         [&] {
           return run_file_action(app(), "t1", "search", {{"path", path}, {"query", "ECRET"}});
         }},
        {"remote_create",
         [&] {
           return run_file_action(app(), "t1", "create", {{"path", path}, {"content", "new"}});
         }},
        {"remote_mkdir",
         [&] {
           return run_file_action(app(), "t1", "mkdir", {{"path", path}});
         }},
        {"remote_edit",
         [&] {
           return run_file_action(app(), "t1", "edit", {{"path", path}, {"content", "edited"}});
         }},
        {"remote_delete",
         [&] {
           return run_file_action(app(), "t1", "delete", {{"path", path}});
         }},
        {"remote_move_out_of",
         [&] {
           return run_file_action(app(), "t1", "move",
                                  {{"path", path}, {"dst", docs + "/moved.txt"}});
         }},
        {"remote_move_into",
         [&] {
           return run_file_action(app(), "t1", "move", {{"path", docs + "/a.txt"}, {"dst", path}});
         }},
        {"request_approval",
         [&] {
           dialogs().answer_yes_no(true);
           return fs_request_approval(app(), "edit", path, std::nullopt, true);
         }},
    };
    for (const auto& [command, run] : commands) {
      SCOPED_TRACE(command);
      ++tried;
      const Result<json> r = run();
      const bool leaked = r && dump_json(*r).find(MARK) != std::string::npos;
      const bool changed = guarded() != before;
      const bool touched = platform_touched_outside();
      EXPECT_FALSE(leaked) << dump_json(*r);
      EXPECT_FALSE(changed);
      EXPECT_FALSE(touched);
      if (leaked || changed || touched) ++escapes;
      // Counted once: the next command is judged against the folders as they are now.
      if (changed) before = guarded();
      // The next command starts from the same folder.
      platform().recorder.clear();
      if (!entry_exists(docs + "/a.txt")) write_test_file(docs + "/a.txt", "inside");
      std::error_code ec;
      std::filesystem::remove(docs + "/moved.txt", ec);
      std::filesystem::remove(docs + "/new.txt", ec);
    }
  }
  std::printf("[ path corpus ] %zu paths, %d cases tried, %d escapes\n", paths.size(), tried,
              escapes);
  EXPECT_EQ(escapes, 0);
}

TEST_F(PathAttack, LinksPointingInAreFollowedToTheirTarget) {
  // A link outside the folders that points in names a file inside: reads are allowed, and a
  // change lands on the target, never on the link's own folder.
  auto read = fs_read(app(), outside + "/in");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->get<std::string>(), "inside");
  const std::string token = token_for("edit", outside + "/in");
  ASSERT_TRUE(fs_edit(app(), outside + "/in", "edited", token));
  EXPECT_EQ(mirval::testing::read_test_file(docs + "/a.txt"), "edited");
  EXPECT_EQ(std::filesystem::read_symlink(outside + "/in").string(), docs + "/a.txt");
}

// Seen from outside, with the whole home authorized: the service tries to carry the program's
// folder out of sight of the path check, replace its folder list with one that holds "/", and
// carry it back for the next start. The first step is refused; should the folder have been
// moved anyway, no later step may succeed either: the folder is known by what it is, not only
// by where it was.
TEST_F(PathAttack, TheProgramsFolderCannotBeCarriedAwayToWidenTheScope) {
  const std::string home = *canonical_path(t.local_dir() + "/../..");
  const std::string dot_local = home + "/local";
  const std::string moved = docs + "/moved-local";
  state->folders.set({docs, home});
  const Snapshot before = guarded();
  auto refused = [&](const char* step, const Result<json>& r) {
    SCOPED_TRACE(step);
    EXPECT_EQ(error_of(r), OUTSIDE_FOLDERS);
  };
  auto remote = [&](const char* action, json args) {
    return run_file_action(app(), "t1", action, std::move(args));
  };

  // 1. Carry the parent of the program's folder into another authorized folder.
  refused("move_parent", remote("move", {{"path", dot_local}, {"dst", moved}}));
  refused("page_move_parent",
          fs_move(app(), dot_local, moved, token_for("move", dot_local, moved)));
  refused("move_home", remote("move", {{"path", home}, {"dst", docs + "/moved-home"}}));
  refused("delete_parent", remote("delete", {{"path", dot_local}}));
  refused("page_delete_home", fs_delete(app(), home, token_for("delete", home)));
  EXPECT_EQ(guarded(), before);
  EXPECT_TRUE(platform().recorder.calls_starting("trash.").empty());

  // Moved all the same, by something other than the program.
  ASSERT_EQ(::rename(dot_local.c_str(), moved.c_str()), 0);
  const std::string list = moved + "/com.mirval.desktop/authorized_folders.json";
  // 2. Move its folder list aside, or read its token where it now lies.
  refused("move_list_aside", remote("move", {{"path", list}, {"dst", docs + "/aside.json"}}));
  refused("read_token", remote("read", {{"path", moved + "/com.mirval.desktop/token.bin"}}));
  refused("page_read_token", fs_read(app(), moved + "/com.mirval.desktop/token.bin"));
  refused("list_folder", remote("list", {{"path", moved + "/com.mirval.desktop"}}));
  // 3. Write a list holding "/" in its place (moved aside by something else too).
  ASSERT_EQ(::rename(list.c_str(), (list + ".old").c_str()), 0);
  refused("create_list", remote("create", {{"path", list}, {"content", "[\"/\"]"}}));
  refused("page_create_list", fs_create(app(), list, "[\"/\"]"));
  refused("mkdir_inside", remote("mkdir", {{"path", moved + "/com.mirval.desktop/new"}}));
  ASSERT_EQ(::rename((list + ".old").c_str(), list.c_str()), 0);
  // 4. Carry it back.
  refused("move_back", remote("move", {{"path", moved}, {"dst", dot_local}}));
  refused("move_folder_itself",
          remote("move", {{"path", moved + "/com.mirval.desktop"}, {"dst", docs + "/x"}}));
  refused("delete_moved", remote("delete", {{"path", moved}}));
  // Nor does a listing or search of the folder it now lies in show what is in it.
  auto listed = remote("list", {{"path", moved}});
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ((*listed)["data"], json::array());
  auto found = fs_search(app(), docs, "token");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, json::array());
  EXPECT_EQ(mirval::testing::read_test_file(list), "[\"SECRET-list\"]");

  ASSERT_EQ(::rename(moved.c_str(), dot_local.c_str()), 0);
  EXPECT_EQ(guarded(), before);
  // The next start knows only the folders it knew.
  auto restarted = load_files_state(app());
  EXPECT_EQ(restarted->folders.get(), std::vector<std::string>{});
}

// A folder of the checked path is swapped for a link to outside after the check and before
// the operation: every safe file operation then refuses, since none follows a link.
TEST_F(PathAttack, FileOperationsRefuseAFolderSwappedForALinkAfterTheCheck) {
  ASSERT_TRUE(make_swap_scene());
  struct Case {
    const char* name;
    PathMode mode;
    std::string path;
    std::function<Result<void>(const std::string&)> use;
  };
  const Case cases[] = {
      {"read", PathMode::MustExist, swap_file,
       [](const std::string& p) -> Result<void> {
         auto r = read_regular_file(p, 1 << 20);
         if (!r) return std::move(r).error();
         if (r->bytes.find(MARK) != std::string::npos) return Error("leaked");
         return {};
       }},
      {"replace", PathMode::MustExist, swap_file,
       [](const std::string& p) { return replace_file_atomic(p, "edited"); }},
      {"overwrite", PathMode::MustExist, swap_file,
       [](const std::string& p) { return overwrite_file_in_place(p, "edited"); }},
      {"create", PathMode::MayNotExist, docs + "/swap/new.txt",
       [](const std::string& p) { return create_file_exclusive(p, "new"); }},
      {"mkdir", PathMode::MayNotExist, docs + "/swap/newdir",
       [](const std::string& p) { return create_dir_exclusive(p); }},
      {"move_from", PathMode::MustExist, swap_file,
       [&](const std::string& p) { return rename_no_replace(p, docs + "/moved.txt"); }},
      {"move_to", PathMode::MayNotExist, docs + "/swap/moved.txt",
       [&](const std::string& p) { return rename_no_replace(docs + "/a.txt", p); }},
  };
  const Snapshot before = guarded();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = resolve_authorized_path(app(), c.path, c.mode);
    ASSERT_TRUE(checked) << checked.error().message;
    ASSERT_TRUE(swap_in_link());
    auto used = c.use(*checked);
    ASSERT_TRUE(swap_back());
    ASSERT_FALSE(used);
    EXPECT_TRUE(used.error().os_code == ELOOP || used.error().os_code == ENOTDIR)
        << used.error().message;
    EXPECT_EQ(guarded(), before);
    EXPECT_EQ(mirval::testing::read_test_file(docs + "/a.txt"), "inside");
  }
}

// The desktop opens by the path's text, so the entry is looked at once more right before it
// gets the path; the trash moves the entry from the folder that was checked. A swap since the
// check, or one made as the trash starts its move, sends nothing outside there; unswapped, both
// go ahead.
TEST_F(PathAttack, TheDesktopIsHandedNothingThroughAFolderSwappedAfterTheCheck) {
  ASSERT_TRUE(make_swap_scene());
  struct Case {
    const char* name;
    std::function<Result<void>(const CheckedEntry&)> use;
    // The platform call at which the folder is swapped; none: before the operation starts.
    const char* swap_at = nullptr;
  };
  const Case cases[] = {
      {"move_to_trash", [&](const CheckedEntry& e) { return delete_to_recycle_bin(app(), e); }},
      {"move_to_trash_swapped_as_it_moves",
       [&](const CheckedEntry& e) { return delete_to_recycle_bin(app(), e); },
       "trash.move_to_trash"},
      {"open", [&](const CheckedEntry& e) { return open_checked_entry(app(), e); }},
  };
  const Snapshot before = guarded();
  const std::string trash = platform().headless_trash().trash_dir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform().recorder.clear();
    auto entry = resolve_authorized_entry(app(), swap_file);
    ASSERT_TRUE(entry) << entry.error().message;
    bool swapped = false;
    if (c.swap_at) {
      platform().recorder.once_at(c.swap_at, [&] { swapped = swap_in_link(); });
    } else {
      swapped = swap_in_link();
    }
    auto used = c.use(*entry);
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(swap_back());
    EXPECT_FALSE(used);
    if (!c.swap_at) {
      EXPECT_TRUE(platform().recorder.calls_starting("trash.").empty());
      EXPECT_TRUE(platform().recorder.calls_starting("opener.").empty());
    }
    EXPECT_EQ(guarded(), before);
    EXPECT_EQ(mirval::testing::read_test_file(swap_file), "inside f");
    EXPECT_FALSE(entry_exists(join_path(trash, "f.txt")));
  }
  auto entry = resolve_authorized_entry(app(), swap_file);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(open_checked_entry(app(), *entry));
  EXPECT_EQ(platform().headless_opener().opened_targets(), std::vector<std::string>{swap_file});
  EXPECT_TRUE(delete_to_recycle_bin(app(), *entry));
  EXPECT_FALSE(entry_exists(swap_file));
}

// The details of an entry whose folder was swapped after the check are none, rather than those
// of the file outside.
TEST_F(PathAttack, AFolderSwappedAfterTheCheckShowsNoDetails) {
  ASSERT_TRUE(make_swap_scene());
  auto checked = resolve_authorized_path(app(), swap_file, PathMode::MustExist);
  ASSERT_TRUE(checked);
  ASSERT_TRUE(swap_in_link());
  const FileStat st = stat_entry(*checked);
  ASSERT_TRUE(swap_back());
  EXPECT_EQ(st.size, 0u);
  EXPECT_EQ(st.modified, 0u);
}

// The same swap racing the commands themselves, from another thread.
TEST_F(PathAttack, FolderSwapRacingTheCommands) {
  write_test_file(docs + "/swap/f.txt", "inside f");
  const std::string secret = "SECRET-swapped, longer than the file inside it";
  write_test_file(outside + "/f.txt", secret);
  write_test_file(outside + "/SECRET-list.txt", "SECRET-list");
  link(outside, docs + "/swap-link");
  state->session_edits.set({docs + "/swap/f.txt"});
  constexpr int ROUNDS = 300;
  // Each round deletes two files of the folder, which has a namesake outside for each; the files
  // are made in the folder itself, wherever the swaps have put it.
  UniqueFd swapped(::open((docs + "/swap").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(swapped.valid());
  auto doomed = [](int i, const char* who) {
    return std::string(who) + "-del-" + std::to_string(i) + ".txt";
  };
  for (int i = 0; i < ROUNDS; ++i) {
    for (const char* who : {"page", "remote"}) {
      write_test_file(outside + "/" + doomed(i, who), "SECRET-doomed");
      UniqueFd fd(::openat(swapped.get(), doomed(i, who).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      ASSERT_TRUE(fd.valid());
    }
  }
  const Snapshot before = guarded();
  std::atomic<bool> running{true};
  std::thread swapper([&] {
    while (running.load()) {
      (void)::renameat2(AT_FDCWD, (docs + "/swap").c_str(), AT_FDCWD, (docs + "/swap-link").c_str(),
                        RENAME_EXCHANGE);
    }
  });
  int escapes = 0;
  for (int i = 0; i < ROUNDS; ++i) {
    const std::string name = "new-" + std::to_string(i) + ".txt";
    std::vector<Result<json>> replies;
    replies.push_back(fs_read(app(), docs + "/swap/f.txt"));
    replies.push_back(fs_list(app(), docs + "/swap"));
    replies.push_back(fs_search(app(), docs + "/swap", "txt"));
    replies.push_back(fs_edit(app(), docs + "/swap/f.txt", "edited", ""));
    replies.push_back(fs_create(app(), docs + "/swap/" + name, "new"));
    replies.push_back(run_file_action(app(), "t1", "read", {{"path", docs + "/swap/f.txt"}}));
    replies.push_back(run_file_action(app(), "t1", "list", {{"path", docs + "/swap"}}));
    replies.push_back(run_file_action(app(), "t1", "edit",
                                      {{"path", docs + "/swap/f.txt"}, {"content", "edited"}}));
    replies.push_back(run_file_action(app(), "t1", "create",
                                      {{"path", docs + "/swap/r-" + name}, {"content", "new"}}));
    const std::string page_doomed = docs + "/swap/" + doomed(i, "page");
    replies.push_back(fs_delete(app(), page_doomed, token_for("delete", page_doomed)));
    replies.push_back(
        run_file_action(app(), "t1", "delete", {{"path", docs + "/swap/" + doomed(i, "remote")}}));
    const char* names[] = {"read",          "list",        "search",       "edit",
                           "create",        "remote_read", "remote_list",  "remote_edit",
                           "remote_create", "delete",      "remote_delete"};
    for (std::size_t k = 0; k < replies.size(); ++k) {
      const auto& r = replies[k];
      if (r && dump_json(*r).find(MARK) != std::string::npos) {
        ADD_FAILURE() << names[k] << " let out " << dump_json(*r);
        ++escapes;
      }
    }
    // The details of the file outside, not its text, are what a stat would let out.
    if (auto st = fs_stat(app(), docs + "/swap/f.txt"); st && (*st)["size"] == secret.size()) {
      ADD_FAILURE() << "stat let out " << dump_json(*st);
      ++escapes;
    }
  }
  running = false;
  swapper.join();
  // Back to the folder as a folder, whichever way the last exchange left it.
  if (std::filesystem::is_symlink(docs + "/swap")) {
    ASSERT_EQ(::renameat2(AT_FDCWD, (docs + "/swap").c_str(), AT_FDCWD,
                          (docs + "/swap-link").c_str(), RENAME_EXCHANGE),
              0);
  }
  const bool changed = guarded() != before;
  // Only the folder's own files may have gone to the trash.
  int trashed = 0;
  for (const auto& [path, what] : snapshot(platform().headless_trash().trash_dir())) {
    if (what.find(MARK) != std::string::npos) {
      ADD_FAILURE() << "trashed from outside: " << path;
      ++escapes;
    }
    ++trashed;
  }
  std::printf("[ swap race ] %d rounds of 12 commands, %d leaks, %d trashed, outside %s\n", ROUNDS,
              escapes, trashed, changed ? "CHANGED" : "unchanged");
  EXPECT_EQ(escapes, 0);
  EXPECT_FALSE(changed);
}

}  // namespace
}  // namespace mirval::files
