/*
 * Tests two parts of the mount table code. parse_mount_table reads text in the kernel's mountinfo
 * layout into MountEntry records. viewed_places takes a path and lists every place where the same
 * entry shows, following mounts that show a folder elsewhere back to their source.
 */
#include "files/mount_table.h"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "support/test_app.h"

namespace mirval::files {
namespace {

// The optional fields (shared:, master:) vary in number, so the fields after them are read from
// the " - " separator. Escapes in the mount point come back as the space and backslash the
// expectations show. The short line and the bad major:minor are dropped, which leaves three
// entries.
TEST(MountTable, ReadsTheFieldsAroundTheOptionalOnes) {
  const auto mounts = parse_mount_table(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "67 22 7:0 / /media/a/My\\040Stick rw,nosuid - fuseblk /dev/loop0 rw,user_id=0\n"
      "68 22 0:41 / /home/a/cfg\\134view rw master:3 shared:9 - fuse /home/a/.config rw\n"
      "broken line\n"
      "69 22 x:y / /bad rw - tmpfs tmpfs rw\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].dev, ::makedev(8, 1));
  EXPECT_EQ(mounts[0].fs_type, "ext4");
  EXPECT_EQ(mounts[1].mount_point, "/media/a/My Stick");
  EXPECT_EQ(mounts[1].source, "/dev/loop0");
  EXPECT_EQ(mounts[2].mount_point, "/home/a/cfg\\view");
  EXPECT_EQ(mounts[2].fs_type, "fuse");
  EXPECT_EQ(mounts[2].source, "/home/a/.config");
}

// A view of a folder shows the new entry at the source's place too, views of views included;
// a mount whose source is no folder (a device, a name) shows nothing elsewhere.
TEST(MountTable, ViewedPlacesFollowViewsToTheirSource) {
  testing::TempDir dir;
  const std::string real = *canonical_path(dir.path());
  ASSERT_TRUE(create_dirs(real + "/.config"));
  ASSERT_TRUE(create_dirs(real + "/view"));
  // A plain disk at /, a FUSE view of .config at view, a view of that view at view2, and a
  // block-device mount at stick whose source is not a folder.
  std::vector<MountEntry> mounts{
      {::makedev(8, 1), "/", "/", "ext4", "/dev/sda1"},
      {::makedev(0, 41), "/", real + "/view", "fuse", real + "/.config"},
      {::makedev(0, 42), "/", real + "/view2", "fuse.bindfs", real + "/view"},
      {::makedev(7, 0), "/", real + "/stick", "fuseblk", "/dev/loop0"},
  };
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> want;
  };
  // sibling_sharing_a_prefix shows that prefixes are compared by whole path components: viewer
  // starts with the same letters as view but is not inside it.
  const Case cases[] = {
      {"view",
       real + "/view/autostart/x.desktop",
       {real + "/view/autostart/x.desktop", real + "/.config/autostart/x.desktop"}},
      {"view_of_a_view",
       real + "/view2/x",
       {real + "/view2/x", real + "/view/x", real + "/.config/x"}},
      {"the_view_itself", real + "/view", {real + "/view", real + "/.config"}},
      {"sibling_sharing_a_prefix", real + "/viewer/x", {real + "/viewer/x"}},
      {"block_device", real + "/stick/x", {real + "/stick/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Results start with the path itself, followed by each source in turn, nearest first.
    EXPECT_EQ(viewed_places(mounts, c.path), c.want);
  }
}

}  // namespace
}  // namespace mirval::files
