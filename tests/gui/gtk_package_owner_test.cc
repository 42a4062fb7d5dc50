// Whether the program runs from its system package: dpkg's database says which package owns the
// running executable.

#include "platform/gtk/gtk_package_owner.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_desktop_entry.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {
namespace {

constexpr const char* PACKAGE = "mirval-desktop";

// A machine in a folder: its dpkg database in "db", the program in "root/usr/bin", and
// "root/bin" a link to "usr/bin" as on a merged /usr.
class PackageOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirval-dpkg-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir = *canonical_path(pattern);
    ASSERT_TRUE(create_dirs(dir + "/db/info"));
    ASSERT_TRUE(create_dirs(dir + "/root/usr/bin"));
    ASSERT_TRUE(create_dirs(dir + "/root/opt/bin"));
    ASSERT_EQ(::symlink("usr/bin", (dir + "/root/bin").c_str()), 0);
    exe = dir + "/root/usr/bin/mirval";
    ASSERT_TRUE(write_file(exe, "", 0755));
    ASSERT_TRUE(write_file(dir + "/root/opt/bin/mirval", "", 0755));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write_list(const std::string& name, const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& p : paths) text += p + "\n";
    ASSERT_TRUE(write_file(dir + "/db/info/" + name, text));
  }

  std::string dir;
  std::string exe;
};

TEST_F(PackageOwnerTest, OwnedOnlyWhenThePackagesOwnListNamesTheFile) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> paths;
    bool owned;
  };
  const std::string root = "ROOT";
  const std::vector<Case> cases = {
      {"the path itself", "mirval-desktop.list", {"/.", "ROOT/usr", "ROOT/usr/bin/mirval"}, true},
      {"through a linked folder", "mirval-desktop.list", {"ROOT/bin/mirval"}, true},
      {"an architecture-qualified list",
       "mirval-desktop:amd64.list",
       {"ROOT/usr/bin/mirval"},
       true},
      {"the folder only", "mirval-desktop.list", {"ROOT/usr/bin", "ROOT/bin"}, false},
      {"a file of the same name elsewhere", "mirval-desktop.list", {"ROOT/opt/bin/mirval"}, false},
      {"another package", "other.list", {"ROOT/usr/bin/mirval"}, false},
      {"a package whose name starts with it",
       "mirval-desktop-data.list",
       {"ROOT/usr/bin/mirval"},
       false},
      {"the same, qualified", "mirval-desktop-data:amd64.list", {"ROOT/usr/bin/mirval"}, false},
      {"a path one letter short", "mirval-desktop.list", {"ROOT/usr/bin/mirva"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir + "/db/info");
    ASSERT_TRUE(create_dirs(dir + "/db/info"));
    std::vector<std::string> paths;
    for (auto p : c.paths) {
      if (p.starts_with(root)) p.replace(0, root.size(), dir + "/root");
      paths.push_back(p);
    }
    write_list(c.list, paths);
    EXPECT_EQ(package_owns_file(dir + "/db", PACKAGE, exe), c.owned);
  }
}

TEST_F(PackageOwnerTest, NoDatabaseOrNoPackageNameOwnsNothing) {
  write_list("mirval-desktop.list", {exe});
  EXPECT_FALSE(package_owns_file(dir + "/missing", PACKAGE, exe));
  EXPECT_FALSE(package_owns_file(dir + "/db", "", exe));
}

// The running test program plays the installed one: the database lists it through a linked
// folder, as a package's list names /bin/... on a merged /usr.
TEST_F(PackageOwnerTest, TheProcessIsPackagedWhenItsPackageListsTheRunningExecutable) {
  const std::string self = *canonical_path(*self_executable());
  const std::string linked = dir + "/linked";
  ASSERT_EQ(::symlink(std::filesystem::path(self).parent_path().c_str(), linked.c_str()), 0);
  write_list("mirval-desktop:amd64.list",
             {"/.", linked, linked + "/" + std::filesystem::path(self).filename().string()});

  GtkIdentity unnamed;
  EXPECT_FALSE(make_gtk_process_identity(unnamed, dir + "/db")->is_packaged());
  GtkIdentity other;
  other.package_name = "other";
  EXPECT_FALSE(make_gtk_process_identity(other, dir + "/db")->is_packaged());

  GtkIdentity identity;
  identity.package_name = PACKAGE;
  auto packaged = make_gtk_process_identity(identity, dir + "/db");
  EXPECT_TRUE(packaged->is_packaged());
  // Read once: the answer stays for the life of the process.
  std::filesystem::remove_all(dir + "/db");
  EXPECT_TRUE(packaged->is_packaged());
}

}  // namespace
}  // namespace mirval::platform::gtk
