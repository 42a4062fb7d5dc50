// Every desktop entry the program writes, as the desktop itself checks and reads it: the
// program's entry with its link scheme and jump-list actions, and the autostart entry.

#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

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
#include "platform/gtk/gtk_program_entry.h"

namespace mirval::platform::gtk {
namespace {

// Both entry files keep their main keys under this group; jump-list actions sit in separate
// "Desktop Action <id>" groups.
constexpr const char* GROUP = "Desktop Entry";
// These are the square sizes whose hicolor folders must receive the icon. icon_file turns 48 into
// ".../hicolor/48x48/apps/com.mirval.app.png".
constexpr int ICON_SIZES[] = {16, 32, 48, 64, 128, 256, 512};

// Lets KeyFilePtr free the GKeyFile when a case returns, including through a failed ASSERT.
struct KeyFileFree {
  void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

// ran is false when the validator could not be spawned, for example when it is not on PATH. status
// then stays -1.
struct Validation {
  bool ran = false;
  int status = -1;
  std::string output;
};

// Debian's desktop-file-validate (package desktop-file-utils): it prints every error, warning
// and hint it finds and exits with 1 on an error.
Validation validate(const std::string& path) {
  Validation result;
  const char* argv[] = {"desktop-file-validate", path.c_str(), nullptr};
  char* out = nullptr;
  char* err = nullptr;
  GError* error = nullptr;
  // G_SPAWN_SEARCH_PATH finds the validator on PATH. status receives the wait status, which equals
  // 0 only for a normal exit with code 0.
  result.ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                            nullptr, nullptr, &out, &err, &result.status, &error);
  if (error) g_error_free(error);
  // Standard output and standard error are joined, so the caller's empty-output check fails on a
  // message from either stream.
  result.output = std::string(out ? out : "") + (err ? err : "");
  g_free(out);
  g_free(err);
  return result;
}

class DesktopEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before anything in the case reads the XDG paths, or entries and icons would
    // be written and looked up elsewhere.
    home = fresh_xdg_home("/tmp/mirval-entries-XXXXXX");
    set_program_identity(identity);
    // With an icon set present, the writers install icon files and name an Icon key.
    // IconFilesAreWrittenOnlyWhereMissing clears the set to show the key goes away.
    for (auto png : embedded::app_icon_set()) identity.icons.emplace_back(png);
  }

  // These paths follow the data and config folders that fresh_xdg_home set, with the desktop id as
  // the file name.
  std::string program_entry() const { return home + "/data/applications/com.mirval.app.desktop"; }
  std::string autostart_entry() const { return home + "/config/autostart/com.mirval.app.desktop"; }
  std::string icon_file(int size) const {
    const std::string n = std::to_string(size);
    return home + "/data/icons/hicolor/" + n + "x" + n + "/apps/com.mirval.app.png";
  }

  // Both entries, as the program writes them: the link scheme, the jump list, start at sign-in.
  void write_entries(const std::vector<JumpTask>& tasks) {
    // One shared GtkProgramEntry goes to both the link and jump-list writers, so the scheme and
    // actions end up in the same file. The autostart writer takes only the identity and writes its
    // own file.
    auto entry = std::make_shared<GtkProgramEntry>(identity);
    ASSERT_TRUE(make_gtk_deep_links(entry)->register_scheme("mirval"));
    ASSERT_TRUE(make_gtk_jump_list(entry)->set_tasks(tasks));
    ASSERT_TRUE(make_gtk_autostart(identity)->enable({"--minimized"}));
  }

  static KeyFilePtr load(const std::string& path) {
    KeyFilePtr file(g_key_file_new());
    GError* error = nullptr;
    // A failed load is recorded as a test failure and returns null, which every caller checks with
    // ASSERT_TRUE.
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
      ADD_FAILURE() << path << ": " << (error ? error->message : "");
      if (error) g_error_free(error);
      return nullptr;
    }
    return file;
  }

  // The hicolor theme's description is the system's (package hicolor-icon-theme); GTK needs it
  // to know the theme's size folders, and it names none of the program's icons.
  void describe_hicolor_theme() {
    auto index = read_file("/usr/share/icons/hicolor/index.theme");
    ASSERT_TRUE(index) << "the hicolor icon theme is not installed (scripts/setup.sh)";
    ASSERT_TRUE(create_dirs(home + "/data/icons/hicolor"));
    ASSERT_TRUE(write_file(home + "/data/icons/hicolor/index.theme", *index));
  }

  // An icon theme like the desktop's, whose only icon folder is the user's.
  static GtkIconTheme* users_icon_theme() {
    // The search path is limited to the user's icon folder, so no system icon can satisfy a
    // lookup.
    GtkIconTheme* theme = gtk_icon_theme_new();
    const std::string dir = user_icons_dir();
    const char* path[] = {dir.c_str()};
    gtk_icon_theme_set_search_path(theme, path, 1);
    return theme;
  }

  std::string home;
  GtkIdentity identity;
};

struct TextsCase {
  const char* name;
  std::vector<JumpTask> tasks;
};

class DesktopEntryTexts : public DesktopEntriesTest,
                          public ::testing::WithParamInterface<TextsCase> {};

TEST_P(DesktopEntryTexts, PassTheValidatorAndReadBackExactly) {
  const auto& tasks = GetParam().tasks;
  write_entries(tasks);
  // Both entries must pass the validator with no errors, warnings or hints at all, not just exit
  // successfully.
  for (const auto& path : {program_entry(), autostart_entry()}) {
    SCOPED_TRACE(path);
    const Validation checked = validate(path);
    ASSERT_TRUE(checked.ran) << "desktop-file-validate is not installed (scripts/setup.sh)";
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.output, "");
  }

  auto file = load(program_entry());
  ASSERT_TRUE(file);
  const std::string exe = *self_executable();
  EXPECT_EQ(key_string(file.get(), GROUP, "Name"), "MIRVAL");
  // "%u" stays literal because launched_argv only collapses "%%"; it is the field code a launcher
  // replaces with the link.
  EXPECT_EQ(launched_argv(file.get(), GROUP), (std::vector<std::string>{exe, "%u"}));
  for (const auto& task : tasks) {
    SCOPED_TRACE(task.id);
    // Each task is read from its own group. The "percent" task's URL "a?x=%20&y=%u%%" must come
    // back unchanged, which holds only if the writer doubled every "%" that launched_argv then
    // halves.
    const std::string group = "Desktop Action " + task.id;
    EXPECT_EQ(key_string(file.get(), group, "Name"), task.title);
    std::vector<std::string> want{exe};
    want.insert(want.end(), task.arguments.begin(), task.arguments.end());
    EXPECT_EQ(launched_argv(file.get(), group), want);
  }
  auto autostart = load(autostart_entry());
  ASSERT_TRUE(autostart);
  EXPECT_EQ(launched_argv(autostart.get(), GROUP), (std::vector<std::string>{exe, "--minimized"}));
}

// The "Hostile" titles and URLs carry quotes, percent signs, backslashes, newlines, semicolons and
// shell syntax. They must still pass validation and read back exactly, so the writer escapes for
// key-file values, Exec quoting and field codes together.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopEntryTexts,
    ::testing::Values(
        TextsCase{"English", native::jump_tasks("https://app.mirval.example", "en", TRAY_TEXTS_EN)},
        TextsCase{"Portuguese",
                  native::jump_tasks("https://app.mirval.example", "br", TRAY_TEXTS_PT)},
        TextsCase{"Hostile",
                  {{"quotes", "Say \"hi\" it's 100% done", {"--goto", "https://h.example/\"q\"'s"}},
                   {"percent", "%u %f %% %", {"--goto", "https://h.example/a?x=%20&y=%u%%"}},
                   {"backslash", "back\\slash \\n \\\\", {"--goto", "https://h.example/a\\b\\\\c"}},
                   {"newline", "two\nlines\r\n", {"--goto", "https://h.example/a\nb"}},
                   {"semicolon", "a;b; c;", {"--goto", "https://h.example/a;b;rm -rf ~"}},
                   {"edges",
                    "  [Desktop Entry]\tkey=value # not a comment  ",
                    {"--goto", " https://h.example/$(id)`id`$HOME "}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopEntriesTest, IconIsTheProgramsOwnInTheUsersIconTheme) {
  describe_hicolor_theme();
  write_entries(native::jump_tasks("https://app.mirval.example", "en", TRAY_TEXTS_EN));
  GtkIconTheme* theme = users_icon_theme();
  for (const auto& path : {program_entry(), autostart_entry()}) {
    SCOPED_TRACE(path);
    auto file = load(path);
    ASSERT_TRUE(file);
    const std::string icon = key_string(file.get(), GROUP, "Icon");
    EXPECT_EQ(icon, "com.mirval.app");
    for (int size : ICON_SIZES) {
      SCOPED_TRACE(size);
      // GtkIconLookupFlags{} asks for no special lookup behaviour.
      GtkIconInfo* info =
          gtk_icon_theme_lookup_icon(theme, icon.c_str(), size, GtkIconLookupFlags{});
      ASSERT_TRUE(info);
      // A matching path shows the lookup used the folder of this exact size rather than scaling
      // another size.
      EXPECT_EQ(std::string(gtk_icon_info_get_filename(info)), icon_file(size));
      GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
      ASSERT_TRUE(pixbuf);
      // The loaded width must equal the size asked for, so each size folder holds an image of its
      // own size.
      EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size);
      g_object_unref(pixbuf);
      g_object_unref(info);
    }
  }
  g_object_unref(theme);
}

TEST_F(DesktopEntriesTest, IconFilesAreWrittenOnlyWhereMissing) {
  ASSERT_TRUE(create_dirs(home + "/data/icons/hicolor/48x48/apps"));
  // A file the user already placed at 48 pixels must survive the write; the other sizes are still
  // created.
  ASSERT_TRUE(write_file(icon_file(48), "the user's own"));
  write_entries({});
  EXPECT_EQ(read_file(icon_file(48)).value_or(""), "the user's own");
  for (int size : ICON_SIZES) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(path_exists(icon_file(size)));
  }
  // Without an icon set there is nothing to name.
  identity.icons.clear();
  // With the icons cleared, the autostart entry is rewritten so that no Icon key names a missing
  // icon.
  ASSERT_TRUE(make_gtk_autostart(identity)->enable({"--minimized"}));
  auto file = load(autostart_entry());
  ASSERT_TRUE(file);
  EXPECT_FALSE(g_key_file_has_key(file.get(), GROUP, "Icon", nullptr));
}

// The desktop's icon theme was read before the program ran, with size folders that other
// programs' icons had made already.
TEST_F(DesktopEntriesTest, RunningDesktopSeesTheIconAddedToFoldersItHasRead) {
  describe_hicolor_theme();
  for (int size : ICON_SIZES) {
    const std::string n = std::to_string(size);
    ASSERT_TRUE(create_dirs(home + "/data/icons/hicolor/" + n + "x" + n + "/apps"));
  }
  const std::string theme_dir = home + "/data/icons/hicolor";
  struct stat before {};
  ASSERT_EQ(::stat(theme_dir.c_str(), &before), 0);
  // Backdating the theme folder by an hour means that any time the program's write later sets on
  // it differs from the time the theme records when it is read.
  const timespec hour_ago[2] = {{before.st_atime - 3600, 0}, {before.st_mtime - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, theme_dir.c_str(), hour_ago, 0), 0);

  GtkIconTheme* theme = users_icon_theme();
  // The theme is read here, before the icon exists, as a running desktop would already have read
  // it.
  EXPECT_FALSE(gtk_icon_theme_has_icon(theme, "com.mirval.app"));
  write_entries({});
  // A rescan reloads only when it sees a change in folders it has already read. Finding the icon
  // afterwards shows the write made that change visible.
  gtk_icon_theme_rescan_if_needed(theme);
  EXPECT_TRUE(gtk_icon_theme_has_icon(theme, "com.mirval.app"));
  g_object_unref(theme);
}

}  // namespace
}  // namespace mirval::platform::gtk
