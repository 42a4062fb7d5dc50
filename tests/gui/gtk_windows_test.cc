// The backend's windows without the program: built directly, looked at through GTK.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "config/embedded_files.h"
#include "gui/solid_png.h"
#include "platform/platform.h"

#include <cmath>
#include <utility>
#include <vector>

namespace mirval::platform {
namespace {

class GtkWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirval-win-XXXXXX";
    const std::string home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    auto made = make_gtk_platform("com.mirval.test", "MIRVAL");
    ASSERT_TRUE(made) << made.error().message;
    platform = made.release_value();
    platform->local_origin->on_request([](const std::string&) {
      return LocalResponse{200, "text/html", "<!doctype html><title>t</title>", {}};
    });
  }

  WindowSpec spec(std::string label) {
    WindowSpec s;
    s.label = std::move(label);
    s.url = LocalOrigin::origin() + "/index.html";
    s.icon_png = std::string(embedded::app_icon());
    return s;
  }

  GtkWindow* native(const std::string& label) {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* w = windows; w; w = w->next) {
      if (label == gtk_widget_get_name(GTK_WIDGET(w->data))) found = GTK_WINDOW(w->data);
    }
    g_list_free(windows);
    return found;
  }

  std::unique_ptr<Platform> platform;
};

TEST_F(GtkWindowsTest, BuildTakesTheSpecAndRefusesASecondWindowOfTheLabel) {
  WindowSpec s = spec("main");
  s.title = "MIRVAL";
  s.resizable = false;
  s.always_on_top = true;
  s.visibility = Visibility::Hidden;
  ASSERT_TRUE(platform->windows->build(s));
  GtkWindow* w = native("main");
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(gtk_window_get_title(w), "MIRVAL");
  EXPECT_FALSE(gtk_window_get_resizable(w));
  EXPECT_FALSE(platform->windows->is_visible("main"));
  // The 512-pixel icon is kept at the size desktops draw, not decoded whole for the whole run.
  GdkPixbuf* icon = gtk_window_get_icon(w);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 128);
  EXPECT_EQ(platform->windows->current_url("main"), "about:blank");

  auto again = platform->windows->build(spec("main"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "a window with the same label already exists");
  EXPECT_EQ(platform->windows->labels(), (std::vector<std::string>{"main"}));
}

// The screen here is 1280x900 with no panel; a title bar and borders are kept room for.
struct FitCase {
  const char* name;
  WindowGeometry restored;  // set after the build; width 0: none
  int want_x, want_y, want_width, want_height;
};

class WindowFit : public GtkWindowsTest, public ::testing::WithParamInterface<FitCase> {};

// A window taller than a small screen is made smaller to fit its work area, and a size and
// place restored from a larger screen are fitted the same way, title bar on the screen.
TEST_P(WindowFit, WindowFitsTheWorkArea) {
  const auto& c = GetParam();
  WindowSpec s = spec("main");
  s.width = 1100;
  s.height = 1000;
  s.visibility = Visibility::Hidden;
  ASSERT_TRUE(platform->windows->build(s));
  if (c.restored.width > 0) ASSERT_TRUE(platform->windows->set_geometry("main", c.restored));
  GtkWindow* w = native("main");
  ASSERT_NE(w, nullptr);
  gtk_widget_show(GTK_WIDGET(w));
  for (int i = 0; i < 200 && !gtk_widget_get_mapped(GTK_WIDGET(w)); ++i)
    g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  auto g = platform->windows->geometry("main");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, c.want_width);
  EXPECT_EQ(g->height, c.want_height);
  if (c.restored.width > 0) {
    EXPECT_EQ(g->x, c.want_x);
    EXPECT_EQ(g->y, c.want_y);
  }
}

INSTANTIATE_TEST_SUITE_P(
    GtkWindows, WindowFit,
    ::testing::Values(FitCase{"FirstSize", {}, 0, 0, 1100, 852},
                      FitCase{"RestoredAboveTheScreen", {100, -35, 1100, 827}, 100, 0, 1100, 827},
                      FitCase{
                          "RestoredFromALargerScreen", {1500, 200, 1900, 1150}, 0, 0, 1264, 852},
                      FitCase{"RestoredInside", {20, 30, 800, 600}, 20, 30, 800, 600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GtkWindowsTest, IconThatIsNoPictureFailsTheBuild) {
  WindowSpec s = spec("main");
  s.icon_png = "not a png";
  EXPECT_FALSE(platform->windows->build(s));
  EXPECT_FALSE(platform->windows->exists("main"));
}

TEST_F(GtkWindowsTest, BadgeIsDrawnIntoTheIconAndTakenOutAgain) {
  ASSERT_TRUE(platform->windows->build(spec("main")));
  GtkWindow* w = native("main");
  GdkPixbuf* plain = gtk_window_get_icon(w);
  ASSERT_TRUE(platform->attention->set_badge("main", embedded::app_icon()));
  EXPECT_NE(gtk_window_get_icon(w), plain);
  ASSERT_TRUE(platform->attention->set_badge("main", std::nullopt));
  EXPECT_EQ(gtk_window_get_icon(w), plain);
  EXPECT_FALSE(platform->attention->set_badge("main", std::string_view("junk")));
  EXPECT_FALSE(platform->attention->set_badge("nowhere", std::nullopt));
}

// Pages set the unread count on every poll; the same badge again must not draw and send a new
// icon each time.
TEST_F(GtkWindowsTest, SameBadgeAgainKeepsTheIcon) {
  ASSERT_TRUE(platform->windows->build(spec("main")));
  GtkWindow* w = native("main");
  GdkPixbuf* plain = gtk_window_get_icon(w);
  const std::string one = testing::solid_png(4, 4, 0xFA3E3EFF);
  const std::string two = testing::solid_png(4, 4, 0x3E3EFAFF);
  ASSERT_TRUE(platform->attention->set_badge("main", one));
  GdkPixbuf* marked = gtk_window_get_icon(w);
  ASSERT_TRUE(platform->attention->set_badge("main", one));
  EXPECT_EQ(gtk_window_get_icon(w), marked);
  ASSERT_TRUE(platform->attention->set_badge("main", two));
  EXPECT_NE(gtk_window_get_icon(w), marked);
  ASSERT_TRUE(platform->attention->set_badge("main", std::nullopt));
  ASSERT_TRUE(platform->attention->set_badge("main", std::nullopt));
  EXPECT_EQ(gtk_window_get_icon(w), plain);
}

// The search bars anywhere in the widget tree under `widget`, internal children included.
void collect_search_bars(GtkWidget* widget, std::vector<GtkWidget*>& found) {
  if (GTK_IS_SEARCH_BAR(widget)) found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        collect_search_bars(child, *static_cast<std::vector<GtkWidget*>*>(data));
      },
      &found);
}

std::vector<GtkWidget*> search_bars(GtkWindow* window) {
  std::vector<GtkWidget*> found;
  collect_search_bars(GTK_WIDGET(window), found);
  return found;
}

// A window that never searches holds no find bar; the first search builds the one it keeps.
TEST_F(GtkWindowsTest, FindBarIsBuiltWhenFindFirstOpens) {
  ASSERT_TRUE(platform->windows->build(spec("main")));
  GtkWindow* w = native("main");
  EXPECT_TRUE(search_bars(w).empty());

  ASSERT_TRUE(platform->find_in_page->open("main"));
  auto bars = search_bars(w);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bars[0])));
  // Above the web view, in the window's own box.
  GtkWidget* box = gtk_widget_get_parent(bars[0]);
  ASSERT_TRUE(GTK_IS_BOX(box));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  EXPECT_EQ(children ? children->data : nullptr, bars[0]);
  g_list_free(children);

  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bars[0]), FALSE);
  ASSERT_TRUE(platform->find_in_page->open("main"));
  EXPECT_EQ(search_bars(w), bars);
  EXPECT_TRUE(gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bars[0])));
  EXPECT_FALSE(platform->find_in_page->open("nowhere"));
}

// The widgets of class `type` under `widget`, internal children included.
void collect_widgets(GtkWidget* widget, GType type, std::vector<GtkWidget*>& found) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  std::pair<GType, std::vector<GtkWidget*>*> into(type, &found);
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* f = static_cast<std::pair<GType, std::vector<GtkWidget*>*>*>(data);
        collect_widgets(child, f->first, *f->second);
      },
      &into);
}

// At a window scale of 2 the title-bar icon is drawn from the kept icon at 40 device pixels,
// as the screen shows it: not a 20-pixel picture doubled by GTK, whose edges are soft.
class GtkWindowsAtScale2 : public GtkWindowsTest {
 protected:
  void SetUp() override {
    ::setenv("GDK_SCALE", "2", 1);
    GtkWindowsTest::SetUp();
  }
  void TearDown() override { ::unsetenv("GDK_SCALE"); }
};

// The mean difference per channel between `got` and `want` composited over `under`.
double mean_difference(GdkPixbuf* got, GdkPixbuf* want, const guchar* under) {
  const int w = gdk_pixbuf_get_width(want), h = gdk_pixbuf_get_height(want);
  const int gs = gdk_pixbuf_get_rowstride(got), ws = gdk_pixbuf_get_rowstride(want);
  const int gn = gdk_pixbuf_get_n_channels(got);
  const guchar* g = gdk_pixbuf_get_pixels(got);
  const guchar* p = gdk_pixbuf_get_pixels(want);
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const guchar* a = g + y * gs + x * gn;
      const guchar* b = p + y * ws + x * 4;
      for (int c = 0; c < 3; ++c) {
        const double over = (b[c] * b[3] + under[c] * (255 - b[3])) / 255.0;
        sum += std::abs(a[c] - over);
      }
    }
  }
  return sum / (w * h * 3);
}

TEST_F(GtkWindowsAtScale2, TitleIconIsDrawnForTheScale) {
  WindowSpec s = spec("main");
  s.handlers.title_icon_menu = true;
  ASSERT_TRUE(platform->windows->build(s));
  GtkWindow* w = native("main");
  ASSERT_NE(w, nullptr);
  std::vector<GtkWidget*> images;
  collect_widgets(gtk_window_get_titlebar(w), GTK_TYPE_IMAGE, images);
  // The window's own buttons draw named theme icons; the program's icon is a picture.
  std::erase_if(images, [](GtkWidget* i) {
    return gtk_image_get_storage_type(GTK_IMAGE(i)) == GTK_IMAGE_ICON_NAME;
  });
  ASSERT_EQ(images.size(), 1u);
  GtkWidget* image = images[0];
  for (int i = 0; i < 400 && !(gtk_widget_get_mapped(image) && gtk_widget_is_drawable(image)); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10 * 1000);
  }
  ASSERT_TRUE(gtk_widget_get_mapped(image));
  ASSERT_EQ(gtk_widget_get_scale_factor(image), 2);
  // A few frames, so the title bar has been drawn.
  for (int i = 0; i < 50; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10 * 1000);
  }
  GtkAllocation at{};
  gtk_widget_get_allocation(image, &at);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(image, GTK_WIDGET(w), (at.width - 20) / 2, (at.height - 20) / 2, &x, &y);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w));
  GdkPixbuf* shown = gdk_pixbuf_get_from_window(window, x, y, 20, 20);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(shown), 40) << "the screen was not read in device pixels";
  GdkPixbuf* corner = gdk_pixbuf_get_from_window(window, x - 2, y - 2, 1, 1);
  ASSERT_NE(corner, nullptr);
  const guchar* under = gdk_pixbuf_get_pixels(corner);

  GdkPixbuf* kept = gtk_window_get_icon(w);
  GdkPixbuf* sharp = gdk_pixbuf_scale_simple(kept, 40, 40, GDK_INTERP_HYPER);
  GdkPixbuf* small = gdk_pixbuf_scale_simple(kept, 20, 20, GDK_INTERP_BILINEAR);
  GdkPixbuf* doubled = gdk_pixbuf_scale_simple(small, 40, 40, GDK_INTERP_BILINEAR);
  const double to_sharp = mean_difference(shown, sharp, under);
  const double to_doubled = mean_difference(shown, doubled, under);
  EXPECT_LT(to_sharp, 4.0) << "doubled: " << to_doubled;
  EXPECT_LT(to_sharp * 2, to_doubled);
  for (GdkPixbuf* p : {shown, corner, sharp, small, doubled}) g_object_unref(p);
}

TEST_F(GtkWindowsTest, AttentionIsTheUrgencyHint) {
  ASSERT_TRUE(platform->windows->build(spec("main")));
  ASSERT_TRUE(platform->attention->request_attention("main"));
  EXPECT_TRUE(gtk_window_get_urgency_hint(native("main")));
  EXPECT_EQ(platform->attention->is_active("nowhere"), std::nullopt);
  EXPECT_EQ(platform->window_scale->popup_scale("main"), 1.0);
  EXPECT_EQ(platform->window_scale->popup_scale("nowhere"), std::nullopt);
}

TEST_F(GtkWindowsTest, CloseTakesTheWindowOutOfTheTableAtOnce) {
  ASSERT_TRUE(platform->windows->build(spec("win-2")));
  ASSERT_TRUE(platform->windows->close("win-2"));
  EXPECT_FALSE(platform->windows->exists("win-2"));
  EXPECT_FALSE(platform->windows->close("win-2"));
  EXPECT_FALSE(platform->windows->eval("win-2", "1"));
}

// GTK loads its whole theme again whenever the dark preference is set, even to the value it
// holds: only a change may set it.
TEST_F(GtkWindowsTest, ThemeIsSetOnlyWhenItChanges) {
  ::unsetenv("GTK_THEME");
  GtkSettings* settings = gtk_settings_get_default();
  ASSERT_NE(settings, nullptr);
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  int sets = 0;
  const gulong handler = g_signal_connect(
      settings, "notify::gtk-application-prefer-dark-theme",
      G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) { ++*static_cast<int*>(count); }),
      &sets);
  auto prefers_dark = [settings] {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark == TRUE;
  };

  platform->appearance->set_app_theme(WindowTheme::Light);
  EXPECT_EQ(sets, 0);
  WindowSpec light = spec("main");
  light.theme = WindowTheme::Light;
  ASSERT_TRUE(platform->windows->build(light));
  EXPECT_EQ(sets, 0);
  platform->appearance->set_app_theme(WindowTheme::Dark);
  EXPECT_EQ(sets, 1);
  EXPECT_TRUE(prefers_dark());
  platform->appearance->set_app_theme(WindowTheme::Dark);
  EXPECT_EQ(sets, 1);
  platform->appearance->set_app_theme(WindowTheme::Light);
  EXPECT_EQ(sets, 2);
  EXPECT_FALSE(prefers_dark());
  g_signal_handler_disconnect(settings, handler);
}

TEST_F(GtkWindowsTest, ClipboardTakesPlainText) {
  ASSERT_TRUE(platform->clipboard->set_text("link: https://a.example/x?y=1"));
  char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "link: https://a.example/x?y=1");
  g_free(text);
}

}  // namespace
}  // namespace mirval::platform
