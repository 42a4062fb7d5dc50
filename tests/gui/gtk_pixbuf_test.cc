// Icons as the backend reads them: sizes from the header alone, and pictures kept no larger than
// what the desktop draws.

#include "platform/gtk/gtk_pixbuf.h"

#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "config/embedded_files.h"
#include "gui/solid_png.h"

namespace mirval::platform::gtk {
namespace {

std::string png_of(int width, int height) { return testing::solid_png(width, height, 0x336699ff); }

TEST(GtkPixbuf, HeaderSizeIsTheDecodedSizeOfEveryIcon) {
  const std::vector<int> sides = {16, 32, 48, 64, 128, 256, 512};
  const auto icons = embedded::app_icon_set();
  ASSERT_EQ(icons.size(), sides.size());
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const std::string png(icons[i]);
    auto size = png_size(png);
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(*size, std::pair(sides[i], sides[i]));
    auto decoded = pixbuf_from_png(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gdk_pixbuf_get_width(decoded->get()), sides[i]);
  }
  EXPECT_EQ(*png_size(png_of(300, 150)), std::pair(300, 150));
}

TEST(GtkPixbuf, HeaderOfWhatIsNoPictureIsAnError) {
  const std::string png(embedded::app_icon());
  for (const std::string& bad : {std::string(), std::string("not a png"), png.substr(0, 20)})
    EXPECT_FALSE(png_size(bad)) << bad.size() << " bytes";
}

TEST(GtkPixbuf, LargerPicturesAreScaledDownToFitInProportion) {
  struct Case {
    std::string png;
    int max_side;
    int width;
    int height;
  };
  const std::vector<Case> cases = {
      {std::string(embedded::app_icon()), KEPT_ICON_SIDE, 128, 128},
      {std::string(embedded::app_icon()), 0, 512, 512},
      {png_of(64, 64), KEPT_ICON_SIDE, 64, 64},
      {png_of(300, 150), KEPT_ICON_SIDE, 128, 64},
      {png_of(10, 400), 100, 3, 100},
  };
  for (const auto& c : cases) {
    auto pixbuf = pixbuf_from_png(c.png, c.max_side);
    ASSERT_TRUE(pixbuf);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf->get()), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf->get()), c.height);
  }
  EXPECT_FALSE(pixbuf_from_png("not a png", KEPT_ICON_SIDE));
}

// The window, the tray and its item each ask for the program's icon: one decode serves them all
// while any of them holds it, and nothing else.
TEST(GtkPixbuf, SamePictureWhileHeldIsDecodedOnce) {
  const std::string icon(embedded::app_icon());
  auto first = pixbuf_from_png(icon, KEPT_ICON_SIDE);
  ASSERT_TRUE(first);
  auto again = pixbuf_from_png(icon, KEPT_ICON_SIDE);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first->get());

  auto other_size = pixbuf_from_png(icon, 64);
  ASSERT_TRUE(other_size);
  EXPECT_NE(other_size->get(), first->get());
  EXPECT_EQ(gdk_pixbuf_get_width(other_size->get()), 64);
  auto other_picture = pixbuf_from_png(png_of(64, 64), 64);
  ASSERT_TRUE(other_picture);
  EXPECT_NE(other_picture->get(), other_size->get());

  // Once nobody holds it, the next ask decodes it again.
  other_picture->reset();
  auto decoded = pixbuf_from_png(png_of(64, 64), 64);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(gdk_pixbuf_get_width(decoded->get()), 64);
}

}  // namespace
}  // namespace mirval::platform::gtk
