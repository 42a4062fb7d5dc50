/*
 * Tests the folder authorization commands: picking a folder through the dialog, revoking by exact
 * path or by last-component name, and loading the stored folder list. Each test runs on the
 * FilesTest fixture's app, whose headless platform records every dialog call as a string and
 * answers with what the test set beforehand. Every change is checked in four places that must
 * agree: the listed folders, the folders file's JSON text, the activity log lines and the remote
 * state's wake flag. A command that changes nothing must leave all four untouched.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <map>

#include <gtest/gtest.h>

#include "common/text.h"
#include "files/fs_folders.h"
#include "files/fs_write.h"
#include "files_fixture.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::TempDir;
using mirval::testing::write_test_file;

// Fixture with no authorized folders, the remote state whose wake flag is watched, and two fresh
// temporary folders whose canonical paths are what the commands are expected to store and return.
class FolderCommands : public FilesTest {
 protected:
  FolderCommands() {
    // Starts from an empty list so each test sees only the folders it authorizes itself.
    state->folders.set({});
    remote = remote_state();
    // Canonical forms are compared because the commands store resolved paths, not the text the
    // dialog handed back.
    first = *canonical_path(picked_a.path());
    second = *canonical_path(picked_b.path());
  }
  std::string folders_file() { return read_test_file(state->folders_file); }
  // Reads the list back through the page command, not the state, and gives an empty list after a
  // recorded failure so the caller's comparison still runs.
  std::vector<std::string> listed() {
    auto r = fs_list_folders(app());
    EXPECT_TRUE(r);
    return r ? r->get<std::vector<std::string>>() : std::vector<std::string>{};
  }

  std::shared_ptr<remote::RemoteState> remote;
  TempDir picked_a;
  TempDir picked_b;
  std::string first;
  std::string second;
};

TEST_F(FolderCommands, AuthorizeAppendsSavesLogsAndWakesTheDeviceLoop) {
  dialogs().answer_folder(picked_a.path());
  auto r = fs_authorize_folder(app(), std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, json(first));
  EXPECT_TRUE(remote->wake.take());
  // take() reads and clears the flag, so the second take shows that one authorization raised
  // exactly one wake.
  EXPECT_FALSE(remote->wake.take());

  // The trailing slash goes away in the canonical form, so the stored entry is second without it.
  dialogs().answer_folder(picked_b.path() + "/");
  ASSERT_TRUE(fs_authorize_folder(app(), std::nullopt));
  EXPECT_EQ(listed(), (std::vector<std::string>{first, second}));
  // The whole list is saved as JSON indented by two spaces, with no line end after the closing
  // bracket.
  EXPECT_EQ(folders_file(), "[\n  \"" + first + "\",\n  \"" + second + "\"\n]");
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["action"], "authorize_folder");
  EXPECT_EQ(lines[0]["detail"], first);
  EXPECT_EQ(lines[0]["ok"], true);
  // The ts field comes from the test clock, so it can be compared exactly.
  EXPECT_EQ(lines[0]["ts"], t.clock().unix_seconds());
  // No hint was passed, so each recorded pick has nothing after MIRVAL; the hint tests show a
  // start folder added there.
  EXPECT_EQ(platform().recorder.calls_starting("dialogs.pick_folder"),
            (std::vector<std::string>{"dialogs.pick_folder  MIRVAL", "dialogs.pick_folder  MIRVAL"}));
}

// A folder already listed is returned again and not duplicated, yet the file is still saved, the
// action logged and the loop woken.
TEST_F(FolderCommands, AuthorizingAListedFolderAddsNothingButSavesLogsAndWakes) {
  dialogs().answer_folder(picked_a.path());
  ASSERT_TRUE(fs_authorize_folder(app(), std::nullopt));
  ASSERT_TRUE(remote->wake.take());
  // Deleting the file first means its reappearance proves the save happened although the list did
  // not change.
  ASSERT_EQ(::unlink(state->folders_file.c_str()), 0);
  // Through a link to it: the canonical form is what counts.
  ASSERT_EQ(::symlink(first.c_str(), picked_b.file("again").c_str()), 0);
  dialogs().answer_folder(picked_b.file("again"));
  auto r = fs_authorize_folder(app(), std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json(first));
  EXPECT_EQ(listed(), std::vector<std::string>{first});
  EXPECT_EQ(folders_file(), "[\n  \"" + first + "\"\n]");
  // Both authorizations are logged, the one that added nothing included.
  EXPECT_EQ(logged_actions(), (std::vector<std::string>{"authorize_folder", "authorize_folder"}));
  EXPECT_TRUE(remote->wake.take());
}

// No answer is set, so the picker returns nothing: the command succeeds with null and nothing is
// stored, saved, logged or woken.
TEST_F(FolderCommands, CancellingThePickerChangesNothing) {
  auto r = fs_authorize_folder(app(), std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(path_exists(state->folders_file));
  EXPECT_TRUE(log_lines().empty());
  EXPECT_FALSE(remote->wake.take());
}

// A path that does not exist fails to resolve; the error carries the system's own message and
// nothing is listed or logged.
TEST_F(FolderCommands, APickedFolderThatIsGoneFailsWithTheSystemText) {
  dialogs().answer_folder(picked_a.file("gone"));
  auto r = fs_authorize_folder(app(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(log_lines().empty());
}

// A hint picks a start folder under HOME, and only a folder that exists there counts; Pictures is
// never created, so picture hints fall back to the picker's default place.
TEST_F(FolderCommands, HintsChooseWhereThePickerOpens) {
  TempDir home;
  for (const char* name : {"Downloads", "Documents", "Desktop"})
    ASSERT_EQ(::mkdir(home.file(name).c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::optional<std::string> hint;
    std::optional<std::string> home;
    std::string want;  // the start folder's name under home; "" for the default place
  };
  const std::string h = home.path();
  // Matching uses the hint as given: "Downloads" with a capital matches nothing, and "document
  // downloads" opens Downloads, so the downloads rule is tried before the documents one.
  const Case cases[] = {
      {"my_downloads", "my downloads", h, "Downloads"},
      {"capital_letter_matches_nothing", "Downloads", h, ""},
      {"portuguese_transfer", "transferências", h, "Downloads"},
      {"spanish_descargas", "mis descargas", h, "Downloads"},
      {"documents", "my documents", h, "Documents"},
      {"desktop", "desktop", h, "Desktop"},
      {"ambiente", "ambiente de trabalho", h, "Desktop"},
      {"escritorio", "escritorio", h, "Desktop"},
      {"first_rule_wins", "document downloads", h, "Downloads"},
      {"pictures_missing_on_disk", "imagens", h, ""},
      {"picture_missing_on_disk", "pictures", h, ""},
      {"no_hit", "music", h, ""},
      {"no_hint", std::nullopt, h, ""},
      {"no_home", "downloads", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the no_home case HOME is set from an empty optional, so no home folder is known and no
    // start folder is given.
    platform().headless_environment().set("HOME", c.home);
    // Cleared each round so that only this case's pick is compared.
    platform().recorder.clear();
    // No folder is answered, so the pick returns nothing and only the recorded call is checked.
    ASSERT_TRUE(fs_authorize_folder(app(), c.hint));
    const std::string want =
        c.want.empty() ? "dialogs.pick_folder  MIRVAL" : "dialogs.pick_folder  MIRVAL " + home.file(c.want);
    EXPECT_EQ(platform().recorder.calls_starting("dialogs.pick_folder"),
              std::vector<std::string>{want});
  }
}

// When the platform reports the desktop's own user folders, hints open them by kind, in English or
// in the desktop's language, though no English-named folder exists.
TEST_F(FolderCommands, HintsOpenTheDesktopsOwnFoldersInTheUsersLanguage) {
  using platform::UserFolder;
  struct Desktop {
    const char* name;
    std::map<UserFolder, std::string> folders;  // names under home, as user-dirs.dirs gives them
    std::vector<std::pair<std::string, std::string>> hints;  // hint, the folder it opens
  };
  const Desktop desktops[] = {
      {"portuguese",
       {{UserFolder::Downloads, "Transfer\xC3\xAAncias"},
        {UserFolder::Documents, "Documentos"},
        {UserFolder::Desktop, "\xC3\x81rea de Trabalho"},
        {UserFolder::Pictures, "Imagens"}},
       {{"transfer\xC3\xAAncias", "Transfer\xC3\xAAncias"},
        {"my downloads", "Transfer\xC3\xAAncias"},
        {"documentos", "Documentos"},
        {"ambiente de trabalho", "\xC3\x81rea de Trabalho"},
        {"imagens", "Imagens"}}},
      {"spanish",
       {{UserFolder::Downloads, "Descargas"},
        {UserFolder::Documents, "Documentos"},
        {UserFolder::Desktop, "Escritorio"},
        {UserFolder::Pictures, "Im\xC3\xA1genes"}},
       {{"mis descargas", "Descargas"},
        {"documents", "Documentos"},
        {"escritorio", "Escritorio"},
        {"pictures", "Im\xC3\xA1genes"}}},
  };
  for (const auto& desktop : desktops) {
    SCOPED_TRACE(desktop.name);
    // Only the desktop's own folders exist; no English name is there to fall back on.
    TempDir home;
    platform().headless_environment().set("HOME", home.path());
    // The table the headless platform reports as the user folders; cleared so the previous
    // desktop's entries do not carry over.
    auto& known = platform().headless_folders().user_folders;
    known.clear();
    for (const auto& [kind, name] : desktop.folders) {
      ASSERT_EQ(::mkdir(home.file(name).c_str(), 0700), 0);
      known[kind] = home.file(name);
    }
    for (const auto& [hint, want] : desktop.hints) {
      SCOPED_TRACE(hint);
      platform().recorder.clear();
      ASSERT_TRUE(fs_authorize_folder(app(), hint));
      EXPECT_EQ(platform().recorder.calls_starting("dialogs.pick_folder"),
                std::vector<std::string>{"dialogs.pick_folder  MIRVAL " + home.file(want)});
    }
    // A folder the desktop names but that is gone: the picker's default place.
    ASSERT_EQ(::rmdir(home.file(desktop.folders.at(UserFolder::Documents)).c_str()), 0);
    platform().recorder.clear();
    // "documents" maps to the Documents kind, whose folder was just removed, so the pick has no
    // start folder.
    ASSERT_TRUE(fs_authorize_folder(app(), std::string("documents")));
    EXPECT_EQ(platform().recorder.calls_starting("dialogs.pick_folder"),
              std::vector<std::string>{"dialogs.pick_folder  MIRVAL"});
  }
}

// A picked folder whose path holds bytes that are not UTF-8, in its own name or in a parent's, is
// refused with an error and a message dialog.
TEST_F(FolderCommands, AFolderWhoseNameIsNotUtf8IsRefusedWithAMessage) {
  struct Case {
    const char* name;
    std::string folder;
  };
  // A Latin-1 name, as copied from an old disk, and one below such a name.
  const Case cases[] = {{"its_own_name", first + "/caf\xE9"},
                        {"a_folder_above", second + "/\xFF" + "/ok"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // create_dirs makes the parents too, so the folder really exists and resolves; the refusal has
    // to come from the UTF-8 check.
    ASSERT_TRUE(create_dirs(c.folder));
    platform().recorder.clear();
    dialogs().answer_folder(c.folder);
    auto r = fs_authorize_folder(app(), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "folder name is not valid UTF-8");
    EXPECT_EQ(platform().recorder.calls_starting("dialogs.message"),
              std::vector<std::string>{
                  "dialogs.message MIRVAL MIRVAL cannot work in this folder: its name, or the "
                  "name of a folder above it, is not valid text (UTF-8). Rename it and choose "
                  "it again.\n\n" +
                  lossy_utf8(c.folder)});
  }
  // After both refusals nothing reached the list, the file, the log or the wake flag.
  EXPECT_TRUE(listed().empty());
  EXPECT_FALSE(path_exists(state->folders_file));
  EXPECT_TRUE(log_lines().empty());
  EXPECT_FALSE(remote->wake.take());
}

// Revoking by path compares the text with the listed entries exactly, without resolving it, and
// never asks yes or no.
TEST_F(FolderCommands, RevokeByPathTakesTheTextExactlyAndAsksNothing) {
  // The same path with the case of its last letter flipped.
  std::string other_case = first;
  // Flips the case of the last letter, searching from the end, so the path differs from first only
  // in letter case.
  char& last = *std::find_if(other_case.rbegin(), other_case.rend(),
                             [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  last = std::isupper(static_cast<unsigned char>(last)) ? static_cast<char>(std::tolower(last))
                                                        : static_cast<char>(std::toupper(last));
  state->folders.set({first, second});
  struct Case {
    const char* name;
    std::string path;
  };
  // A second leading slash names the same folder but differs as text, so it must miss.
  const Case misses[] = {
      {"letter_case", other_case}, {"trailing_slash", first + "/"}, {"double_slash", "/" + first}};
  for (const auto& c : misses) {
    SCOPED_TRACE(c.name);
    // The name argument matches no entry here, so only the path could remove one.
    auto r = fs_revoke_folder(app(), c.path, std::string("ignored"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
  }
  // Misses neither save the file nor wake the loop.
  EXPECT_FALSE(path_exists(state->folders_file));
  EXPECT_FALSE(remote->wake.take());

  // The exact text removes that entry alone and returns it; no name is needed.
  auto r = fs_revoke_folder(app(), first, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json(first));
  EXPECT_EQ(listed(), std::vector<std::string>{second});
  EXPECT_EQ(folders_file(), "[\n  \"" + second + "\"\n]");
  EXPECT_TRUE(platform().recorder.calls_starting("dialogs.ask_yes_no").empty());
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["action"], "revoke_folder");
  EXPECT_EQ(lines[0]["detail"], first);
  EXPECT_TRUE(remote->wake.take());
}

// Fixture for revoking by last-component name: second, a Docs folder listed twice, and a folder
// whose name begins with a multi-byte letter followed by COLE.
class RevokeByName : public FolderCommands {
 protected:
  RevokeByName() {
    docs = *canonical_path(picked_a.path()) + "/Docs";
    EXPECT_EQ(::mkdir(docs.c_str(), 0755), 0);
    ecole = *canonical_path(picked_b.path()) +
            "/\xC3\x89"
            "COLE";
    EXPECT_EQ(::mkdir(ecole.c_str(), 0755), 0);
    // docs is listed twice so a single revoke must remove every equal entry.
    state->folders.set({second, docs, ecole, docs});
  }
  std::string docs;
  std::string ecole;
};

// "docs" matches Docs once lower-cased; one question shows the path, and yes removes both copies
// with one log line.
TEST_F(RevokeByName, AsksAndRemovesEveryEqualEntry) {
  dialogs().answer_yes_no(true);
  auto r = fs_revoke_folder(app(), std::nullopt, std::string("docs"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json(docs));
  EXPECT_EQ(platform().recorder.calls_starting("dialogs.ask_yes_no"),
            std::vector<std::string>{"dialogs.ask_yes_no  MIRVAL Remove MIRVAL's access to this "
                                     "folder?\n\n" +
                                     docs});
  EXPECT_EQ(listed(), (std::vector<std::string>{second, ecole}));
  EXPECT_EQ(logged_actions(), std::vector<std::string>{"revoke_folder"});
  EXPECT_TRUE(remote->wake.take());
}

// "DOCS" differs from Docs only in case; answering no keeps all four entries and saves, logs and
// wakes nothing.
TEST_F(RevokeByName, NoChangesNothing) {
  dialogs().answer_yes_no(false);
  auto r = fs_revoke_folder(app(), std::nullopt, std::string("DOCS"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(listed().size(), 4u);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_FALSE(path_exists(state->folders_file));
  EXPECT_FALSE(remote->wake.take());
}

// Lower-casing covers letters beyond ASCII, so the lower-case name matches the folder made with an
// upper-case first letter; the question is asked in the UI language, falling back to English.
TEST_F(RevokeByName, LowerCasesFullUnicodeAndAsksInTheUiLanguage) {
  struct Case {
    const char* name;
    std::string language;
    std::string question;
  };
  const Case cases[] = {
      {"portuguese", "pt-BR", "Remover o acesso da MIRVAL a esta pasta?"},
      {"spanish", "es-MX", "¿Quitar el acceso de MIRVAL a esta carpeta?"},
      {"french_falls_back", "fr-FR", "Remove MIRVAL's access to this folder?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The locale's language list decides the question's text.
    platform().headless_locale().languages = std::vector<std::string>{c.language};
    platform().recorder.clear();
    dialogs().answer_yes_no(false);
    ASSERT_TRUE(fs_revoke_folder(app(), std::nullopt,
                                 std::string("\xC3\xA9"
                                             "cole")));
    EXPECT_EQ(
        platform().recorder.calls_starting("dialogs.ask_yes_no"),
        std::vector<std::string>{"dialogs.ask_yes_no  MIRVAL " + c.question + "\n\n" + ecole});
  }
}

// No path and no name, or a name that matches nothing, give null without asking.
TEST_F(RevokeByName, NothingGivenOrNothingMatchingGivesNull) {
  auto none = fs_revoke_folder(app(), std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());
  auto unknown = fs_revoke_folder(app(), std::nullopt, std::string("music"));
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->is_null());
  EXPECT_TRUE(platform().recorder.calls_starting("dialogs.ask_yes_no").empty());
  // The root folder has no last component, so no name names it.
  state->folders.set({"/"});
  auto root_name = fs_revoke_folder(app(), std::nullopt, std::string("/"));
  ASSERT_TRUE(root_name);
  EXPECT_TRUE(root_name->is_null());
}

// Revoking a folder leaves approvals already granted in place, but a delete using one is still
// refused once the folder is no longer listed.
TEST_F(FolderCommands, RevokingDoesNotTouchGrantedTokens) {
  state->folders.set({first});
  write_test_file(first + "/a.txt", "a");
  // A delete approval for a file inside first, granted while first is authorized.
  const std::string token = grant("delete", first + "/a.txt");
  ASSERT_TRUE(fs_revoke_folder(app(), first, std::nullopt));
  EXPECT_EQ(state->approvals.get().size(), 1u);
  // The approval still exists, yet the delete fails because the file is no longer under any listed
  // folder.
  auto r = fs_delete(app(), first + "/a.txt", token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "outside authorized folders");
}

TEST_F(FolderCommands, LoadingDropsFoldersThatAreGoneButKeepsTheFile) {
  // Stored as an older version stored them: each folder by its own path, one with a slash after.
  const std::string stored = "[\n  \"" + first + "\",\n  \"" + first + "/gone\",\n  \"" +
                             second + "/\",\n  \"" + first + "\"\n]";
  write_test_file(state->folders_file, stored);
  // Loads a fresh state from the app's files, independent of the fixture's state.
  auto loaded = load_files_state(t.app());
  // Duplicates stay; the folder that is gone is left out; each entry is canonical.
  EXPECT_EQ(loaded->folders.get(), (std::vector<std::string>{first, second, first}));
  // Loading rewrites nothing: the file keeps its stored text, trailing slash and missing folder
  // included.
  EXPECT_EQ(folders_file(), stored);

  struct Case {
    const char* name;
    std::string text;
  };
  // Bad JSON, an object, a non-string item or bytes that are not UTF-8 all load as an empty list
  // rather than an error.
  const Case bad[] = {{"not_json", "[\"/x\""},
                      {"object", "{}"},
                      {"a_number_inside", "[1]"},
                      {"not_utf8", "[\"/\xFF\"]"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    write_test_file(state->folders_file, c.text);
    EXPECT_TRUE(load_files_state(t.app())->folders.get().empty());
  }
  // An empty list is written as [] with no inner line breaks.
  EXPECT_EQ(folder_list_text({}), "[]");
}

}  // namespace
}  // namespace mirval::files
