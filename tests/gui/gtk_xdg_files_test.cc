// The backend's own files: registry values, the autostart and link-scheme entries.

#include <sys/stat.h>
#include <cstdlib>

#include <glib.h>
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "gui/bus_stand_in.h"
#include "gui/fresh_xdg_home.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_notifier.h"

namespace mirval::platform::gtk {
namespace {

// Paths in these tests are built from the home as home/config and home/data, and every factory is
// given the same identity, so the file names checked below follow from that identity.
class XdgFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, so each case starts from the folder fresh_xdg_home returns for
    // it rather than from files an earlier case left.
    home = fresh_xdg_home("/tmp/mirval-xdg-XXXXXX");
    set_program_identity(identity);
  }
  std::string home;
  GtkIdentity identity;
};

TEST_F(XdgFilesTest, RegistryKeepsValuesInItsOwnFileWithoutRegardToCase) {
  const std::string key = "Software\\Classes\\AppUserModelId\\com.mirval.app";
  {
    // This registry lives only inside the braces and is destroyed before the second one is made,
    // so the later lookup can find the value only through the file on disk.
    auto registry = make_gtk_registry(identity);
    ASSERT_TRUE(registry->create_key(key));
    // The value holds quotes and a newline, so the value read back proves the file's encoding
    // stores them and restores them unchanged.
    ASSERT_TRUE(registry->set_string(key, "DisplayName", "MIRVAL \"x\"\n"));
    EXPECT_EQ(registry->get_string(key, "missing"), std::nullopt);
    // A name that holds a string does not come back as a dword: a value of the wrong type reads as
    // absent.
    EXPECT_EQ(registry->get_dword(key, "DisplayName"), std::nullopt);
  }
  // A new instance reads the file again.
  auto registry = make_gtk_registry(identity);
  // The key path and value name differ in case from how they were written, yet the same value is
  // found.
  EXPECT_EQ(
      registry->get_string("SOFTWARE\\classes\\appusermodelid\\COM.MIRVAL.APP", "displayname"),
      "MIRVAL \"x\"\n");
  const std::string file = home + "/config/com.mirval.desktop/registry.json";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permissions, which must be read
  // and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(XdgFilesTest, DamagedRegistryFileStartsAfresh) {
  ASSERT_TRUE(create_dirs(home + "/config/com.mirval.desktop"));
  // The file is present but is not valid JSON; the registry must still open, read nothing and
  // accept new values.
  ASSERT_TRUE(write_file(home + "/config/com.mirval.desktop/registry.json", "{not json"));
  auto registry = make_gtk_registry(identity);
  EXPECT_EQ(registry->get_string("a", "b"), std::nullopt);
  ASSERT_TRUE(registry->set_string("a", "b", "c"));
  EXPECT_EQ(registry->get_string("a", "b"), "c");
}

TEST_F(XdgFilesTest, AutostartEntryComesAndGoes) {
  auto autostart = make_gtk_autostart(identity);
  // With no entry file yet, autostart reports off.
  EXPECT_EQ(*autostart->is_enabled(), false);
  ASSERT_TRUE(autostart->enable({"--minimized"}));
  EXPECT_EQ(*autostart->is_enabled(), true);
  const std::string path = home + "/config/autostart/com.mirval.app.desktop";
  auto text = read_file(path);
  ASSERT_TRUE(text);
  // The expected Exec line is built with exec_value from the running executable and the argument,
  // so the test matches whatever quoting exec_value applies.
  EXPECT_NE(text->find("Exec=" + exec_value({*self_executable(), "--minimized"}) + "\n"),
            std::string::npos);
  EXPECT_NE(text->find("Name=MIRVAL\n"), std::string::npos);
  ASSERT_TRUE(autostart->disable());
  // Disabling removes the entry file itself instead of leaving it behind marked as hidden.
  EXPECT_FALSE(path_exists(path));
  EXPECT_EQ(*autostart->is_enabled(), false);
  // Disabling twice is no error.
  EXPECT_TRUE(autostart->disable());
}

// An entry the desktop starts nothing from is off, however it was turned off.
TEST_F(XdgFilesTest, AutostartEntryTheDesktopSkipsCountsAsOff) {
  struct Case {
    const char* name;
    const char* keys;
    bool want;
  };
  // Only Hidden=true and X-GNOME-Autostart-enabled=false turn the entry off; a value the code
  // cannot read as a boolean leaves it on.
  const Case cases[] = {
      {"Plain", "", true},
      {"Hidden", "Hidden=true\n", false},
      {"NotHidden", "Hidden=false\n", true},
      {"GnomeDisabled", "X-GNOME-Autostart-enabled=false\n", false},
      {"GnomeEnabled", "X-GNOME-Autostart-enabled=true\n", true},
      {"GnomeValueUnreadable", "X-GNOME-Autostart-enabled=maybe\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        write_desktop_file(home + "/config/autostart", "com.mirval.app.desktop",
                           std::string("[Desktop Entry]\nType=Application\nExec=x\n") + c.keys));
    // A new autostart object is made for each case, so the answer comes from the file just
    // written.
    EXPECT_EQ(*make_gtk_autostart(identity)->is_enabled(), c.want);
  }
}

TEST_F(XdgFilesTest, LinkSchemeBecomesTheUsersDefaultHandler) {
  auto links = make_gtk_deep_links(identity);
  ASSERT_TRUE(links->register_scheme("mirval"));
  auto entry = read_file(home + "/data/applications/com.mirval.app.desktop");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("MimeType=x-scheme-handler/mirval;\n"), std::string::npos);
  // The "%u" passed to exec_value is the field code that stands for the address the desktop hands
  // to the program.
  EXPECT_NE(entry->find("Exec=" + exec_value({*self_executable()}, "%u") + "\n"),
            std::string::npos);
  EXPECT_NE(entry->find("StartupWMClass=com.mirval.app\n"), std::string::npos);
  auto defaults = read_file(home + "/config/mimeapps.list");
  ASSERT_TRUE(defaults);
  // This line in the user's mimeapps.list is what makes the entry the default handler for the
  // scheme.
  EXPECT_NE(defaults->find("x-scheme-handler/mirval=com.mirval.app.desktop"), std::string::npos);

  // Each of these names is refused: an empty name, a name starting with a digit, and names holding
  // a space or a slash.
  for (const char* bad : {"", "1abc", "mir val", "mir/val"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(links->register_scheme(bad));
  }
}

// As under Xvfb in CI: no session bus, so no notification server.
TEST_F(XdgFilesTest, NoticesAndToastsWithoutNotificationServiceFailQuietly) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto notices = make_gtk_notices(notifier);
  // The bus is looked for without waiting; once it is known to be missing, every call fails.
  mirval::testing::pump_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(notices->show("MIRVAL", "<b>not markup</b>"));
  auto toasts = make_gtk_toasts(identity, notifier);
  EXPECT_FALSE(toasts->show(ToastSpec{"MIRVAL", "text", std::nullopt}, [] {}));
  // Clearing the history still succeeds without the service, while the setting cannot be learned
  // and stays Unknown.
  EXPECT_TRUE(toasts->clear_history());
  EXPECT_EQ(toasts->setting(), ToastSetting::Unknown);
}

TEST_F(XdgFilesTest, UserFoldersAreTheDesktopsOwnInItsLanguage) {
  struct Desktop {
    const char* name;
    const char* dirs;  // user-dirs.dirs as xdg-user-dirs-update writes it
    std::vector<std::pair<UserFolder, std::string>> want;  // under home
  };
  const Desktop desktops[] = {
      {"portuguese",
       "XDG_DESKTOP_DIR=\"$HOME/\xC3\x81rea de Trabalho\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Transfer\xC3\xAAncias\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Imagens\"\n",
       {{UserFolder::Desktop, "\xC3\x81rea de Trabalho"},
        {UserFolder::Downloads, "Transfer\xC3\xAAncias"},
        {UserFolder::Documents, "Documentos"},
        {UserFolder::Pictures, "Imagens"}}},
      {"spanish",
       "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Im\xC3\xA1genes\"\n",
       {{UserFolder::Desktop, "Escritorio"},
        {UserFolder::Downloads, "Descargas"},
        {UserFolder::Documents, "Documentos"},
        {UserFolder::Pictures, "Im\xC3\xA1genes"}}},
  };
  auto folders = make_gtk_known_folders();
  for (const auto& desktop : desktops) {
    SCOPED_TRACE(desktop.name);
    // The same folder is created again for each desktop, so create_dirs has to succeed when the
    // folder already exists.
    ASSERT_TRUE(create_dirs(home + "/config"));
    ASSERT_TRUE(write_file(home + "/config/user-dirs.dirs", desktop.dirs));
    // GLib reads the file once per process and keeps what it read.
    g_reload_user_special_dirs_cache();
    for (const auto& [kind, name] : desktop.want)
      EXPECT_EQ(folders->user_folder(kind), home + "/" + name);
    EXPECT_EQ(folders->downloads(), folders->user_folder(UserFolder::Downloads));
  }
}

}  // namespace
}  // namespace mirval::platform::gtk
