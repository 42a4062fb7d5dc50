// The program's desktop entry: link schemes and jump-list actions in one file.

#include "platform/gtk/gtk_program_entry.h"

#include <cstdlib>
#include <memory>

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "config/embedded_files.h"
#include "core/ui_texts.h"
#include "gui/desktop_file_reading.h"
#include "gui/fresh_xdg_home.h"
#include "native/jump_list.h"
#include "platform/gtk/gtk_app_icon.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {
namespace {

constexpr const char* GROUP = "Desktop Entry";

class ProgramEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fresh_xdg_home("/tmp/mirval-entry-XXXXXX");
    set_program_identity(identity);
    entry = std::make_shared<GtkProgramEntry>(identity);
  }

  std::string path() const { return home + "/data/applications/com.mirval.app.desktop"; }

  // The entry as a launcher reads it; null when it does not load.
  GKeyFile* load() {
    GKeyFile* file = g_key_file_new();
    if (!g_key_file_load_from_file(file, path().c_str(), G_KEY_FILE_NONE, nullptr)) {
      g_key_file_free(file);
      return nullptr;
    }
    return file;
  }

  std::string home;
  GtkIdentity identity;
  std::shared_ptr<GtkProgramEntry> entry;
};

TEST_F(ProgramEntryTest, JumpListTasksBecomeActionsThatRunTheProgramWithGoto) {
  auto links = make_gtk_deep_links(entry);
  auto jump_list = make_gtk_jump_list(entry);
  ASSERT_TRUE(links->register_scheme("mirval"));
  const auto tasks = native::jump_tasks("https://app.mirval.example", "en", TRAY_TEXTS_EN);
  ASSERT_TRUE(jump_list->set_tasks(tasks));

  GKeyFile* file = load();
  ASSERT_TRUE(file);
  gsize count = 0;
  char** actions = g_key_file_get_string_list(file, GROUP, "Actions", &count, nullptr);
  ASSERT_TRUE(actions);
  std::vector<std::string> ids(actions, actions + count);
  g_strfreev(actions);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"new-chat", "agenda", "calendar", "activity", "connectors"}));
  // The link scheme's part stays beside the actions.
  char* mime = g_key_file_get_string(file, GROUP, "MimeType", nullptr);
  EXPECT_STREQ(mime, "x-scheme-handler/mirval;");
  g_free(mime);

  const std::string exe = *self_executable();
  for (const auto& task : tasks) {
    SCOPED_TRACE(task.id);
    const std::string group = "Desktop Action " + task.id;
    char* name = g_key_file_get_string(file, group.c_str(), "Name", nullptr);
    EXPECT_STREQ(name, task.title.c_str());
    g_free(name);
    std::vector<std::string> want{exe};
    want.insert(want.end(), task.arguments.begin(), task.arguments.end());
    EXPECT_EQ(launched_argv(file, group), want);
  }
  // The main entry still takes a link as its one argument.
  EXPECT_EQ(launched_argv(file, GROUP), (std::vector<std::string>{exe, "%u"}));
  g_key_file_free(file);

  // GIO, as the desktop's launchers use it, finds the actions with their titles.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path().c_str());
  ASSERT_TRUE(info);
  const char* const* listed = g_desktop_app_info_list_actions(info);
  ASSERT_TRUE(listed);
  std::vector<std::string> listed_ids;
  for (; *listed; ++listed) listed_ids.push_back(*listed);
  EXPECT_EQ(listed_ids, ids);
  char* title = g_desktop_app_info_get_action_name(info, "calendar");
  EXPECT_STREQ(title, "Calendar");
  g_free(title);
  g_object_unref(info);
}

TEST_F(ProgramEntryTest, ArgumentsSurviveQuotingWhateverTheyHold) {
  auto jump_list = make_gtk_jump_list(entry);
  const std::vector<JumpTask> tasks = {
      {"odd", "Title with \"quotes\"\nand a line", {"--goto", "https://h.example/a b?x=1&y=%20"}},
      {"shell", " Leading space", {"--goto", "https://h.example/$(rm -rf ~)`id`;|<>\\'"}},
  };
  ASSERT_TRUE(jump_list->set_tasks(tasks));
  GKeyFile* file = load();
  ASSERT_TRUE(file);
  const std::string exe = *self_executable();
  for (const auto& task : tasks) {
    SCOPED_TRACE(task.id);
    const std::string group = "Desktop Action " + task.id;
    char* name = g_key_file_get_string(file, group.c_str(), "Name", nullptr);
    EXPECT_STREQ(name, task.title.c_str());
    g_free(name);
    EXPECT_EQ(launched_argv(file, group),
              (std::vector<std::string>{exe, task.arguments[0], task.arguments[1]}));
  }
  g_key_file_free(file);
}

TEST_F(ProgramEntryTest, LaterSchemeKeepsTheActionsAndANewListReplacesThem) {
  auto links = make_gtk_deep_links(entry);
  auto jump_list = make_gtk_jump_list(entry);
  ASSERT_TRUE(jump_list->set_tasks({{"a", "A", {"--goto", "https://h.example/a"}},
                                    {"b", "B", {"--goto", "https://h.example/b"}}}));
  ASSERT_TRUE(links->register_scheme("mirval"));
  auto text = read_file(path());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Actions=a;b;\n"), std::string::npos);
  EXPECT_NE(text->find("[Desktop Action b]\n"), std::string::npos);

  ASSERT_TRUE(jump_list->set_tasks({{"c", "C", {"--goto", "https://h.example/c"}}}));
  text = read_file(path());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Actions=c;\n"), std::string::npos);
  EXPECT_EQ(text->find("[Desktop Action a]"), std::string::npos);
  EXPECT_NE(text->find("MimeType=x-scheme-handler/mirval;\n"), std::string::npos);
}

TEST_F(ProgramEntryTest, BadActionIdKeepsTheEntryAsItWas) {
  auto jump_list = make_gtk_jump_list(entry);
  ASSERT_TRUE(jump_list->set_tasks({{"a", "A", {"--goto", "https://h.example/a"}}}));
  const auto before = read_file(path());
  for (const char* id : {"", "a b", "a]\n[Desktop Entry", "caf\xC3\xA9"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(jump_list->set_tasks({{id, "X", {"--goto", "https://h.example/x"}}}));
  }
  EXPECT_EQ(read_file(path()).value_or(""), before.value_or("-"));
}

// Every entry the program writes names its executable as TryExec, so launchers and sessions
// skip an entry left behind once the program is gone (removed, or its build folder deleted).
TEST_F(ProgramEntryTest, EntriesOfAProgramThatIsGoneAreSkipped) {
  ASSERT_TRUE(make_gtk_deep_links(entry)->register_scheme("mirval"));
  ASSERT_TRUE(make_gtk_autostart(identity)->enable({"--minimized"}));
  const std::string autostart = home + "/config/autostart/com.mirval.app.desktop";
  for (const std::string& written : {path(), autostart}) {
    SCOPED_TRACE(written);
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, written.c_str(), G_KEY_FILE_NONE, nullptr));
    char* try_exec = g_key_file_get_string(file, GROUP, "TryExec", nullptr);
    EXPECT_STREQ(try_exec, self_executable()->c_str());
    g_free(try_exec);
    g_key_file_free(file);
    GDesktopAppInfo* present = g_desktop_app_info_new_from_filename(written.c_str());
    EXPECT_NE(present, nullptr);
    if (present) g_object_unref(present);
  }
  // The same entry of a program that is no longer there is not offered.
  auto gone = program_entry_text("/nonexistent/mirval", "MIRVAL", "com.mirval.app", std::nullopt,
                                 {"mirval"}, {});
  ASSERT_TRUE(gone);
  ASSERT_TRUE(write_desktop_file(home + "/gone", "com.mirval.app.desktop", *gone));
  EXPECT_EQ(g_desktop_app_info_new_from_filename((home + "/gone/com.mirval.app.desktop").c_str()),
            nullptr);
}

// Installed from the package: the package's entry (in $XDG_DATA_DIRS) lists the scheme and the
// actions, and a user's entry of the same id would hide it from every launcher.
class PackagedProgramEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fresh_xdg_home("/tmp/mirval-packaged-XXXXXX");
    system_dir = home + "/system";
    ::setenv("XDG_DATA_DIRS", system_dir.c_str(), 1);
    set_program_identity(identity);
    const auto tasks = native::jump_tasks("https://app.mirval.example", "en", TRAY_TEXTS_EN);
    auto text =
        installed_entry_text(*self_executable(), "MIRVAL", "com.mirval.app", {"mirval"}, tasks, {});
    ASSERT_TRUE(text);
    ASSERT_TRUE(write_desktop_file(system_dir + "/applications", "com.mirval.app.desktop", *text));
    entry = std::make_shared<GtkProgramEntry>(identity, [] { return true; });
  }

  std::string user_dir() const { return home + "/data/applications"; }
  std::string package_entry() const { return system_dir + "/applications/com.mirval.app.desktop"; }

  // The file the launchers read for the program's id, when they show it.
  std::string shown_entry() const {
    GDesktopAppInfo* info = g_desktop_app_info_new("com.mirval.app.desktop");
    if (!info) return {};
    std::string file = g_app_info_should_show(G_APP_INFO(info))
                           ? g_desktop_app_info_get_filename(info)
                           : "(hidden)";
    g_object_unref(info);
    return file;
  }

  std::string home;
  std::string system_dir;
  GtkIdentity identity;
  std::shared_ptr<GtkProgramEntry> entry;
};

TEST_F(PackagedProgramEntryTest, TheLauncherKeepsShowingThePackagesEntry) {
  auto links = make_gtk_deep_links(entry);
  auto jump_list = make_gtk_jump_list(entry);
  ASSERT_TRUE(links->register_scheme("mirval"));
  ASSERT_TRUE(
      jump_list->set_tasks(native::jump_tasks("https://app.mirval.example", "pt", TRAY_TEXTS_PT)));

  EXPECT_FALSE(path_exists(user_dir() + "/com.mirval.app.desktop"));
  EXPECT_EQ(shown_entry(), package_entry());
  // The link scheme goes to the package's entry, through the index the package's trigger makes.
  const std::string index = "update-desktop-database '" + system_dir + "/applications'";
  ASSERT_EQ(std::system(index.c_str()), 0);
  GAppInfo* handler = g_app_info_get_default_for_type("x-scheme-handler/mirval", FALSE);
  ASSERT_TRUE(handler);
  EXPECT_STREQ(g_app_info_get_id(handler), "com.mirval.app.desktop");
  g_object_unref(handler);
}

// Nothing of the user's names the program's link handler: after the package is removed, no
// handler or default of the user's is left pointing at a program that is gone.
TEST_F(PackagedProgramEntryTest, NoHandlerOrDefaultOfTheUsersIsWritten) {
  auto links = make_gtk_deep_links(entry);
  ASSERT_TRUE(links->register_scheme("mirval"));
  const auto refused = links->register_scheme("mirval-other");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("x-scheme-handler/mirval-other"), std::string::npos);

  EXPECT_FALSE(path_exists(user_dir()));
  const auto defaults = read_file(home + "/config/mimeapps.list");
  EXPECT_EQ(defaults.value_or("").find("mirval"), std::string::npos) << defaults.value_or("");
  EXPECT_EQ(shown_entry(), package_entry());
}

// The package installs the icons by the program's name; icons of the user's under that name
// would shadow them after every update, and outlive the package.
TEST_F(PackagedProgramEntryTest, NoIconsOfTheUsersAreWritten) {
  identity.icons = {std::string(embedded::app_icon())};
  auto autostart = make_gtk_autostart(identity, [] { return true; });
  ASSERT_TRUE(autostart->enable({"--minimized"}));
  auto links = make_gtk_deep_links(entry);
  ASSERT_TRUE(links->register_scheme("mirval"));
  EXPECT_FALSE(path_exists(user_icons_dir()));
  const auto written = read_file(home + "/config/autostart/com.mirval.app.desktop");
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("Icon=com.mirval.app\n"), std::string::npos) << *written;
}

// From a build folder the user's entry is written as before, installed package or not.
TEST_F(PackagedProgramEntryTest, NotFromThePackageTheUsersEntryIsWritten) {
  auto unpackaged = std::make_shared<GtkProgramEntry>(identity, [] { return false; });
  ASSERT_TRUE(make_gtk_deep_links(unpackaged)->register_scheme("mirval"));
  EXPECT_TRUE(path_exists(user_dir() + "/com.mirval.app.desktop"));
}

}  // namespace
}  // namespace mirval::platform::gtk
