// The program installed from its Debian package (the CTest fixture installs it with apt-get and
// purges it afterwards): it starts against the demo service, leaves the package's desktop entry
// in charge, and removing the package leaves the user's data where it was and no apt source.

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

constexpr const char* INSTALLED = "/usr/bin/mirval";
constexpr const char* PACKAGE_ENTRY = "/usr/share/applications/com.mirval.app.desktop";
// The package's own update source, a conffile that only a purge removes.
constexpr const char* APT_SOURCE = "/etc/apt/sources.list.d/mirval-desktop.sources";
constexpr const char* BRIDGE_EXTENSION = MIRVAL_INSTALLED_BRIDGE_EXTENSION;
constexpr int MAIN_WIDTH = 1100, MAIN_HEIGHT = 780;
// A point of the start page's start button above its label.
constexpr int START_X = 550, BUTTON_EDGE_Y = 644;

// The id of the default handler of `type` for the user, or empty.
std::string default_handler(const char* type) {
  GAppInfo* info = g_app_info_get_default_for_type(type, FALSE);
  if (!info) return {};
  std::string id = g_app_info_get_id(info) ? g_app_info_get_id(info) : "";
  g_object_unref(info);
  return id;
}

TEST(InstalledPackage, StartsLeavesThePackagesEntryShownAndRemovalKeepsTheUsersData) {
  ASSERT_TRUE(std::filesystem::exists(INSTALLED)) << "the package is not installed";
  EXPECT_TRUE(std::filesystem::exists(APT_SOURCE));
  ProgramRun run;
  // This process looks at the desktop as the program's user: the launcher's view below.
  ::setenv("HOME", run.home().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (run.home() + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (run.home() + "/data").c_str(), 1);
  ::unsetenv("XDG_DATA_DIRS");
  ::unsetenv("XDG_CONFIG_DIRS");

  run.use_binary(INSTALLED);
  ASSERT_TRUE(run.start());
  auto main = run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT);
  ASSERT_TRUE(main) << "no main window";
  EXPECT_TRUE(wait_until([&] {
    return ProgramRun::is_accent(run.pixel(*main, MAIN_WIDTH, MAIN_HEIGHT, START_X, BUTTON_EDGE_Y));
  })) << "the start page did not show";
  // The page's web process carries the bridge's extension from the package's library folder.
  EXPECT_TRUE(wait_until([&] { return run.a_descendant_maps(BRIDGE_EXTENSION); }))
      << BRIDGE_EXTENSION << " is not loaded";
  // Registered at start: the link scheme goes to the package's entry.
  EXPECT_TRUE(wait_until(
      [] { return default_handler("x-scheme-handler/mirval") == "com.mirval.app.desktop"; }));
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(run.data_dir() + "/device_id"); }));

  // The launcher lists the program by the package's entry, not hidden by a user's one.
  EXPECT_FALSE(std::filesystem::exists(run.home() + "/data/applications/com.mirval.app.desktop"));
  GDesktopAppInfo* info = g_desktop_app_info_new("com.mirval.app.desktop");
  ASSERT_TRUE(info);
  EXPECT_STREQ(g_desktop_app_info_get_filename(info), PACKAGE_ENTRY);
  EXPECT_TRUE(g_app_info_should_show(G_APP_INFO(info)));
  g_object_unref(info);

  // The user's data outlives the package.
  const std::string folder = run.seed_authorized_folder("Documents", {{"notes.txt", "kept"}});
  run.send_signal(SIGTERM);
  run.wait_for_end();
  ASSERT_EQ(std::system("apt-get purge -y -qq -o DPkg::Lock::Timeout=300 mirval-desktop "
                        ">/dev/null"),
            0);
  EXPECT_FALSE(std::filesystem::exists(INSTALLED));
  EXPECT_FALSE(std::filesystem::exists(PACKAGE_ENTRY));
  EXPECT_FALSE(std::filesystem::exists(APT_SOURCE)) << "the purge left the apt source";
  for (const std::string& kept :
       {run.data_dir() + "/device_id", run.data_dir() + "/authorized_folders.json",
        folder + "/notes.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  }
}

}  // namespace
}  // namespace mirval::scenarios
