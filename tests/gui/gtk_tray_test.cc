// The tray against the desktop's two kinds of host: a StatusNotifierWatcher of the test's own on
// a private session bus, and an XEmbed system tray of its own on the X server; and the launcher
// entry that docks read on that bus.

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include "gui/bus_stand_in.h"
#include "gui/solid_png.h"
#include "gui/tray_host_stand_in.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_tray_badge.h"
#include "platform/platform.h"
#include "platform/tray.h"

namespace mirval::platform::gtk {
namespace {

using testing::BusPeer;
using testing::MenuNode;
using testing::PrivateBus;
using testing::WatcherStandIn;
using testing::XEmbedTrayStandIn;

// A 64 x 64 PNG of one colour, RGBA 11 22 33 ff.
std::string solid_png() { return testing::solid_png(64, 64, 0x112233ff); }

Menu tray_menu(const char* open, const char* quit, int checked_shortcut) {
  Menu menu;
  std::vector<MenuEntry> shortcuts;
  const char* labels[] = {"Ctrl + Shift + Space", "Alt + Space", "Ctrl + Alt + Space", "Off"};
  for (int i = 0; i < 4; ++i)
    shortcuts.push_back(
        MenuEntry::check("sc:" + std::to_string(i), labels[i], i == checked_shortcut));
  menu.entries = {MenuEntry::item("open", open),
                  MenuEntry::item("new", "New_chat"),
                  MenuEntry::separator(),
                  MenuEntry::submenu("Keyboard shortcut", std::move(shortcuts)),
                  MenuEntry::check("autostart", "Start at login", false),
                  MenuEntry::separator(),
                  MenuEntry::item("quit", quit)};
  return menu;
}

// The pixmaps of an a(iiay) by side, each as ARGB bytes; one that is not square or whose bytes do
// not fill its width and height is a failure.
std::map<int, std::vector<int>> pixmaps_by_side(GVariant* pixmaps) {
  std::map<int, std::vector<int>> by_side;
  GVariantIter iter;
  g_variant_iter_init(&iter, pixmaps);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  while (g_variant_iter_next(&iter, "(ii@ay)", &w, &h, &bytes)) {
    gsize n = 0;
    const auto* p = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
    EXPECT_EQ(w, h);
    EXPECT_EQ(n, static_cast<gsize>(w) * h * 4);
    by_side[w] = std::vector<int>(p, p + n);
    g_variant_unref(bytes);
  }
  return by_side;
}

// The ARGB pixel at (x, y) of a pixmap of `by_side`, or none.
std::optional<std::vector<int>> pixmap_pixel(const std::map<int, std::vector<int>>& by_side,
                                             int side, int x, int y) {
  auto it = by_side.find(side);
  const std::size_t at = (static_cast<std::size_t>(y) * side + x) * 4;
  if (it == by_side.end() || at + 4 > it->second.size()) return std::nullopt;
  return std::vector<int>(it->second.begin() + at, it->second.begin() + at + 4);
}

class GtkTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    char pattern[] = "/tmp/mirval-tray-XXXXXX";
    dir = ::mkdtemp(pattern);
    bus = std::make_unique<PrivateBus>(dir);
    ASSERT_FALSE(bus->address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    identity.app_id = "com.mirval.desktop";
    identity.product_name = "MIRVAL";
    identity.desktop_id.set("com.mirval.app");
    host = std::make_unique<BusPeer>(bus->address());
    host->record_signals();
  }

  void make_tray() {
    tray = make_gtk_tray(identity, badge);
    tray->on_menu_click([this](const std::string& id) { clicks.push_back(id); });
    tray->on_icon_event([this](TrayIconEvent e) { icon_events.push_back(e); });
    TraySpec spec;
    spec.id = "tray";
    spec.icon_png = solid_png();
    spec.tooltip = "MIRVAL";
    spec.menu = tray_menu("Open MIRVAL", "Quit", 0);
    ASSERT_TRUE(tray->create(spec));
  }

  // The item's bus name once the watcher has it.
  std::string registered_item(WatcherStandIn& watcher) {
    std::string name;
    testing::pump_until([&] {
      auto names = watcher.registered();
      if (!names.empty()) name = names.back();
      return !names.empty();
    });
    return name;
  }

  // Reads the item as a host does, from a thread of its own while this thread serves the item.
  GVariant* item_property(const std::string& item, const char* name) {
    return testing::while_serving([&] {
      return host->get_property(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
    });
  }
  std::string string_property(const std::string& item, const char* name) {
    GVariant* value = item_property(item, name);
    if (!value) return "<none>";
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(value, nullptr)
                           : g_variant_print(value, FALSE);
    g_variant_unref(value);
    return text;
  }
  std::string menu_path(const std::string& item) {
    GVariant* value = item_property(item, "Menu");
    if (!value) return "";
    std::string path = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return path;
  }
  MenuNode layout(const std::string& item, unsigned* revision = nullptr) {
    const std::string path = menu_path(item);
    GVariant* reply = testing::while_serving([&] {
      return host->call(item, path, "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    });
    MenuNode root;
    if (!reply) return root;
    GVariant* tree = nullptr;
    guint32 rev = 0;
    g_variant_get(reply, "(u@(ia{sv}av))", &rev, &tree);
    if (revision) *revision = rev;
    root = testing::parse_layout(tree);
    g_variant_unref(tree);
    g_variant_unref(reply);
    return root;
  }
  void call_item(const std::string& item, const std::string& path, const char* interface,
                 const char* method, GVariant* parameters) {
    GVariant* reply = testing::while_serving(
        [&] { return host->call(item, path, interface, method, parameters); });
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
  }
  int signals_named(const std::string& member) {
    int n = 0;
    for (const auto& s : host->signals()) n += s.member == member;
    return n;
  }

  void TearDown() override {
    tray.reset();
    host.reset();
    // The backend's connection is the process-wide one, which would end the process when its bus
    // goes.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
    bus.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string dir;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<BusPeer> host;
  GtkIdentity identity;
  TrayBadge badge;
  std::unique_ptr<Tray> tray;
  std::vector<std::string> clicks;
  std::vector<TrayIconEvent> icon_events;
};

// With a watcher on the bus, the item registers and is what a host shows; the XEmbed icon does
// not dock beside it.
TEST_F(GtkTrayTest, ItemRegistersWithTheWatcherAndServesWhatAHostShows) {
  XEmbedTrayStandIn xembed;
  WatcherStandIn watcher(bus->address());
  ASSERT_TRUE(watcher.running());
  make_tray();
  const std::string item = registered_item(watcher);
  ASSERT_FALSE(item.empty());

  EXPECT_EQ(string_property(item, "Title"), "MIRVAL");
  EXPECT_EQ(string_property(item, "Status"), "Active");
  EXPECT_EQ(string_property(item, "Category"), "ApplicationStatus");
  EXPECT_EQ(string_property(item, "Id"), "com.mirval.desktop");
  // The left click is the item's own action, not the menu's.
  EXPECT_EQ(string_property(item, "ItemIsMenu"), "false");
  GVariant* tooltip = item_property(item, "ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const char* tip_title = nullptr;
  g_variant_get(tooltip, "(&sa(iiay)&s&s)", nullptr, nullptr, &tip_title, nullptr);
  EXPECT_STREQ(tip_title, "MIRVAL");
  g_variant_unref(tooltip);

  // The icon as ARGB pixels in network byte order, in the sizes hosts ask for.
  GVariant* pixmaps = item_property(item, "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  EXPECT_EQ(pixmap_pixel(pixmaps_by_side(pixmaps), 32, 0, 0),
            (std::vector<int>{0xff, 0x11, 0x22, 0x33}));
  g_variant_unref(pixmaps);

  // The menu with its labels as they stand (no mnemonics) and its marks.
  EXPECT_EQ(testing::describe(layout(item)),
            (std::vector<std::string>{"Open MIRVAL", "New__chat", "-", "Keyboard shortcut>",
                                      "  [x] Ctrl + Shift + Space", "  [ ] Alt + Space",
                                      "  [ ] Ctrl + Alt + Space", "  [ ] Off",
                                      "[ ] Start at login", "-", "Quit"}));
  testing::pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(xembed.icon_shown());
}

// What the host sends reaches the program: the left click as the icon's left click, a menu
// click with the item's id after a check item flipped its mark; what the program sets reaches
// the host: marks, the tooltip of the unread count, a menu in another language.
TEST_F(GtkTrayTest, HostEventsReachTheProgramAndChangesReachTheHost) {
  WatcherStandIn watcher(bus->address());
  ASSERT_TRUE(watcher.running());
  make_tray();
  const std::string item = registered_item(watcher);
  ASSERT_FALSE(item.empty());
  const std::string path = menu_path(item);

  call_item(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
            g_variant_new("(ii)", 10, 10));
  testing::pump_until([&] { return !icon_events.empty(); });
  EXPECT_EQ(icon_events, (std::vector<TrayIconEvent>{TrayIconEvent::LeftClick}));

  const MenuNode* alt = find_node(layout(item), "Alt + Space");
  ASSERT_NE(alt, nullptr);
  call_item(item, path, "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", alt->id, "clicked", g_variant_new_int32(0), 0u));
  testing::pump_until([&] { return !clicks.empty(); });
  EXPECT_EQ(clicks, (std::vector<std::string>{"sc:1"}));
  // Its mark flipped before the click was reported; the program then sets the others.
  tray->set_checked("sc:0", false);
  EXPECT_EQ(testing::describe(layout(item))[4], "  [ ] Ctrl + Shift + Space");
  EXPECT_EQ(testing::describe(layout(item))[5], "  [x] Alt + Space");
  EXPECT_TRUE(host->wait_for([](const std::vector<testing::BusSignal>& all) {
    int n = 0;
    for (const auto& s : all) n += s.member == "ItemsPropertiesUpdated";
    return n >= 2;
  }));

  // A separator, a submenu or an unknown id is no click.
  call_item(item, path, "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", 3, "clicked", g_variant_new_int32(0), 0u));
  call_item(item, path, "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", 999, "clicked", g_variant_new_int32(0), 0u));
  EXPECT_EQ(clicks.size(), 1u);

  ASSERT_TRUE(tray->set_tooltip("MIRVAL \u2014 3 new"));
  EXPECT_TRUE(host->wait_for([](const std::vector<testing::BusSignal>& all) {
    for (const auto& s : all)
      if (s.member == "NewToolTip") return true;
    return false;
  }));
  GVariant* tooltip = item_property(item, "ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const char* tip_title = nullptr;
  g_variant_get(tooltip, "(&sa(iiay)&s&s)", nullptr, nullptr, &tip_title, nullptr);
  EXPECT_STREQ(tip_title, "MIRVAL \u2014 3 new");
  g_variant_unref(tooltip);

  unsigned before = 0, after = 0;
  layout(item, &before);
  ASSERT_TRUE(tray->set_menu(tray_menu("Abrir MIRVAL", "Salir", 2)));
  const MenuNode spanish = layout(item, &after);
  EXPECT_GT(after, before);
  EXPECT_EQ(testing::describe(spanish)[0], "Abrir MIRVAL");
  EXPECT_EQ(testing::describe(spanish)[6], "  [x] Ctrl + Alt + Space");
  EXPECT_EQ(testing::describe(spanish).back(), "Salir");
  EXPECT_GE(signals_named("LayoutUpdated"), 1);
}

// The unread count sets the tooltip and the badge on every update; only a change reaches the
// host, which would otherwise redraw the item each time.
TEST_F(GtkTrayTest, SameTooltipAndBadgeAgainSendNothing) {
  WatcherStandIn watcher(bus->address());
  ASSERT_TRUE(watcher.running());
  make_tray();
  ASSERT_FALSE(registered_item(watcher).empty());
  auto count = [](const char* member) {
    return [member](const std::vector<testing::BusSignal>& all) {
      int n = 0;
      for (const auto& s : all) n += s.member == member;
      return n;
    };
  };
  // The item's first tooltip, sent as it was made.
  ASSERT_TRUE(host->wait_for([&](const auto& all) { return count("NewToolTip")(all) >= 1; }));
  // The badge is drawn into the icon: each change is a new icon, after the item's first.
  const int icons_before = signals_named("NewIcon");

  const std::string one = testing::solid_png(4, 4, 0xFA3E3EFF);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(tray->set_tooltip("MIRVAL \u2014 1 new"));
    badge.set(one);
  }
  badge.set(std::nullopt);
  badge.set(std::nullopt);
  ASSERT_TRUE(tray->set_tooltip("MIRVAL"));
  // Signals of one connection arrive in order: the last tooltip's comes after all the others.
  ASSERT_TRUE(host->wait_for([&](const auto& all) { return count("NewToolTip")(all) >= 3; }));
  EXPECT_EQ(signals_named("NewToolTip"), 3);
  EXPECT_EQ(signals_named("NewIcon") - icons_before, 2);
  EXPECT_EQ(signals_named("NewOverlayIcon"), 0);
}

// No watcher at start: the XEmbed icon docks. A watcher that comes later gets the item, and when
// it leaves the XEmbed icon docks again.
TEST_F(GtkTrayTest, FollowsTheWatcherComingAndLeaving) {
  XEmbedTrayStandIn xembed;
  make_tray();
  ASSERT_TRUE(testing::pump_until([&] { return xembed.icon_shown(); }));

  auto watcher = std::make_unique<WatcherStandIn>(bus->address());
  ASSERT_TRUE(watcher->running());
  const std::string item = registered_item(*watcher);
  ASSERT_FALSE(item.empty());
  EXPECT_EQ(string_property(item, "Title"), "MIRVAL");
  // The host shows the item now, and the XEmbed icon gives way.
  EXPECT_TRUE(testing::pump_until([&] { return !xembed.icon_shown(); }));

  watcher->leave();
  EXPECT_TRUE(testing::pump_until([&] { return xembed.icon_shown(); }));
}

// shown() is true only while a host shows the item: a watcher without a host shows nothing, so
// the XEmbed icon stands by; a host that registers takes over, and when it leaves the icon is
// back. Each change is told once.
TEST_F(GtkTrayTest, ShownFollowsTheWatchersHost) {
  XEmbedTrayStandIn xembed;
  WatcherStandIn watcher(bus->address(), false);
  ASSERT_TRUE(watcher.running());
  std::vector<bool> changes;
  make_tray();
  tray->on_shown_changed([&](bool shown) { changes.push_back(shown); });
  ASSERT_FALSE(registered_item(watcher).empty());
  ASSERT_TRUE(testing::pump_until([&] { return xembed.icon_shown(); }));
  // The stand-in tray docks no icon for real, so nothing shows yet.
  EXPECT_FALSE(tray->shown());

  watcher.set_host(true);
  ASSERT_TRUE(testing::pump_until([&] { return tray->shown(); }));
  EXPECT_TRUE(testing::pump_until([&] { return !xembed.icon_shown(); }));
  watcher.set_host(false);
  ASSERT_TRUE(testing::pump_until([&] { return !tray->shown(); }));
  EXPECT_TRUE(testing::pump_until([&] { return xembed.icon_shown(); }));
  watcher.set_host(true);
  ASSERT_TRUE(testing::pump_until([&] { return tray->shown(); }));
  watcher.leave();
  ASSERT_TRUE(testing::pump_until([&] { return !tray->shown(); }));
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

// The real backend with a hidden main window and the tray, as the program has them.
std::unique_ptr<Platform> program_platform(const std::string& dir) {
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  auto made = make_gtk_platform("com.mirval.test", "MIRVAL");
  if (!made) {
    ADD_FAILURE() << made.error().message;
    return nullptr;
  }
  auto platform = made.release_value();
  platform->local_origin->on_request([](const std::string&) {
    return LocalResponse{200, "text/html", "<!doctype html><title>t</title>", {}};
  });
  WindowSpec window;
  window.label = "main";
  window.url = LocalOrigin::origin() + "/index.html";
  window.icon_png = solid_png();
  window.visibility = Visibility::Hidden;
  EXPECT_TRUE(platform->windows->build(window));
  TraySpec spec;
  spec.id = "tray";
  spec.icon_png = solid_png();
  spec.tooltip = "MIRVAL";
  spec.menu = tray_menu("Open MIRVAL", "Quit", 0);
  EXPECT_TRUE(platform->tray->create(spec));
  return platform;
}

// The main window's unread badge is drawn into the item's own icon at each size, where every
// host shows it, and goes with it; no full-size overlay is set, and no icon name that a host
// would show in place of the badged pixels.
TEST_F(GtkTrayTest, MainWindowBadgeIsDrawnIntoTheItemsIcon) {
  WatcherStandIn watcher(bus->address());
  ASSERT_TRUE(watcher.running());
  auto platform = program_platform(dir);
  ASSERT_TRUE(platform);
  const std::string item = registered_item(watcher);
  ASSERT_FALSE(item.empty());
  const std::vector<int> plain{0xff, 0x11, 0x22, 0x33};
  const std::vector<int> red{0xff, 0xfa, 0x3e, 0x3e};
  // The icon's top left corner, and a pixel in its lower right quarter at two sizes.
  struct Probe {
    int side, x, y;
  };
  const Probe corner{32, 2, 2};
  const Probe probes[] = {{32, 26, 26}, {16, 13, 13}};
  auto pixel = [&](const Probe& at) {
    GVariant* pixmaps = item_property(item, "IconPixmap");
    if (!pixmaps) return std::optional<std::vector<int>>();
    auto found = pixmap_pixel(pixmaps_by_side(pixmaps), at.side, at.x, at.y);
    g_variant_unref(pixmaps);
    return found;
  };
  auto overlay_sizes = [&] {
    GVariant* pixmaps = item_property(item, "OverlayIconPixmap");
    const gsize n = pixmaps ? g_variant_n_children(pixmaps) : 0;
    if (pixmaps) g_variant_unref(pixmaps);
    return n;
  };
  for (const Probe& at : probes) EXPECT_EQ(pixel(at), plain) << at.side;

  ASSERT_TRUE(platform->attention->set_badge("main", testing::solid_png(32, 32, 0xfa3e3eff)));
  EXPECT_TRUE(host->wait_for([](const std::vector<testing::BusSignal>& all) {
    for (const auto& s : all)
      if (s.member == "NewIcon") return true;
    return false;
  }));
  for (const Probe& at : probes) EXPECT_EQ(pixel(at), red) << at.side;
  EXPECT_EQ(pixel(corner), plain);
  EXPECT_EQ(overlay_sizes(), 0u);
  EXPECT_EQ(string_property(item, "IconName"), "");

  ASSERT_TRUE(platform->attention->set_badge("main", std::nullopt));
  for (const Probe& at : probes) EXPECT_EQ(pixel(at), plain) << at.side;
  EXPECT_EQ(overlay_sizes(), 0u);
  platform.reset();
}

// The picture the docked XEmbed icon shows: the image in the tray's plug window, which GTK keeps
// as a cairo surface.
GObjectPtr<GdkPixbuf> xembed_picture() {
  GObjectPtr<GdkPixbuf> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* w = toplevels; w; w = w->next) {
    if (!GTK_IS_PLUG(w->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (!child || !GTK_IS_IMAGE(child)) continue;
    cairo_surface_t* surface = nullptr;
    g_object_get(child, "surface", &surface, nullptr);
    if (!surface) continue;
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE)
      found =
          adopt(gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                            cairo_image_surface_get_height(surface)));
    cairo_surface_destroy(surface);
  }
  g_list_free(toplevels);
  return found;
}

// RGBA of the picture at a fraction of its width and height.
std::vector<int> pixbuf_pixel(GdkPixbuf* picture, double fx, double fy) {
  const int x = static_cast<int>(gdk_pixbuf_get_width(picture) * fx);
  const int y = static_cast<int>(gdk_pixbuf_get_height(picture) * fy);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* p = gdk_pixbuf_read_pixels(picture) +
                    static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(picture) +
                    x * channels;
  return {p[0], p[1], p[2], channels == 4 ? p[3] : 0xff};
}

// Where the XEmbed icon shows instead (older X11 panels), its picture carries the badge too.
TEST_F(GtkTrayTest, MainWindowBadgeIsDrawnIntoTheXEmbedIcon) {
  XEmbedTrayStandIn xembed;
  auto platform = program_platform(dir);
  ASSERT_TRUE(platform);
  ASSERT_TRUE(
      testing::pump_until([&] { return xembed.icon_shown() && xembed_picture() != nullptr; }));
  const std::vector<int> plain{0x11, 0x22, 0x33, 0xff};
  const std::vector<int> red{0xfa, 0x3e, 0x3e, 0xff};
  // A pixel in the lower right quarter, where the badge goes.
  auto badge_corner_is = [](const std::vector<int>& want) {
    return testing::pump_until([&] {
      auto picture = xembed_picture();
      return picture && pixbuf_pixel(picture.get(), 0.8, 0.8) == want;
    });
  };
  EXPECT_TRUE(badge_corner_is(plain));

  ASSERT_TRUE(platform->attention->set_badge("main", testing::solid_png(32, 32, 0xfa3e3eff)));
  EXPECT_TRUE(badge_corner_is(red));
  auto badged = xembed_picture();
  ASSERT_TRUE(badged);
  EXPECT_EQ(pixbuf_pixel(badged.get(), 0.1, 0.1), plain);

  ASSERT_TRUE(platform->attention->set_badge("main", std::nullopt));
  EXPECT_TRUE(badge_corner_is(plain));
  platform.reset();
}

// An Update of the launcher entry as a dock reads it.
struct LauncherUpdate {
  std::string uri;
  gint64 count = -1;
  bool visible = false;
  bool urgent = false;
  bool operator==(const LauncherUpdate&) const = default;
};

LauncherUpdate launcher_update(GVariant* parameters) {
  LauncherUpdate update;
  const char* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  update.uri = uri;
  gboolean visible = FALSE, urgent = FALSE;
  g_variant_lookup(properties, "count", "x", &update.count);
  g_variant_lookup(properties, "count-visible", "b", &visible);
  g_variant_lookup(properties, "urgent", "b", &urgent);
  update.visible = visible;
  update.urgent = urgent;
  g_variant_unref(properties);
  return update;
}

// Docks (on Wayland too, where no window icon shows) get the unread count and the main window's
// urgency through the launcher-entry signal of the program's desktop entry, on every change, and
// the same state when they ask for it.
TEST_F(GtkTrayTest, LauncherEntryTellsDocksTheCountAndUrgency) {
  auto platform = program_platform(dir);
  ASSERT_TRUE(platform);
  // The desktop id the program takes at its start, after the backend was made.
  ASSERT_TRUE(platform->process_identity->set_app_user_model_id("com.mirval.app"));
  std::string sender;
  auto updates = [&] {
    std::vector<LauncherUpdate> seen;
    for (const auto& s : host->signals()) {
      if (s.interface != "com.canonical.Unity.LauncherEntry" || s.member != "Update") continue;
      EXPECT_EQ(s.path, "/com/mirval/desktop/LauncherEntry");
      sender = s.sender;
      seen.push_back(launcher_update(s.parameters));
    }
    return seen;
  };
  auto step = [&](const std::function<void()>& change) {
    const std::size_t before = updates().size();
    change();
    return testing::pump_until([&] { return updates().size() > before; });
  };
  GtkWindow* main = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* w = toplevels; w; w = w->next)
    if (std::string("main") == gtk_widget_get_name(GTK_WIDGET(w->data))) main = GTK_WINDOW(w->data);
  g_list_free(toplevels);
  ASSERT_NE(main, nullptr);

  ASSERT_TRUE(step([&] { platform->attention->set_launcher_count(3); }));
  ASSERT_TRUE(step([&] { platform->attention->set_launcher_count(12); }));
  ASSERT_TRUE(step([&] { ASSERT_TRUE(platform->attention->request_attention("main")); }));
  // Taking the focus clears the window's hint, and with it the launcher's.
  ASSERT_TRUE(step([&] { gtk_window_set_urgency_hint(main, FALSE); }));
  ASSERT_TRUE(step([&] { platform->attention->set_launcher_count(5); }));

  GVariant* reply = testing::while_serving([&] {
    return host->call(sender, "/com/mirval/desktop/LauncherEntry",
                      "com.canonical.Unity.LauncherEntry", "Query", nullptr);
  });
  ASSERT_NE(reply, nullptr);
  const std::string uri = "application://com.mirval.app.desktop";
  EXPECT_EQ(launcher_update(reply), (LauncherUpdate{uri, 5, true, false}));
  g_variant_unref(reply);

  ASSERT_TRUE(step([&] { platform->attention->set_launcher_count(0); }));
  EXPECT_EQ(updates(), (std::vector<LauncherUpdate>{{uri, 3, true, false},
                                                    {uri, 12, true, false},
                                                    {uri, 12, true, true},
                                                    {uri, 12, true, false},
                                                    {uri, 5, true, false},
                                                    {uri, 0, false, false}}));
  platform.reset();
}

}  // namespace
}  // namespace mirval::platform::gtk
