// The tray against the desktop's two kinds of host: a StatusNotifierWatcher of the test's own on
// a private session bus, and an XEmbed system tray of its own on the X server.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/bus_stand_in.h"
#include "gui/solid_png.h"
#include "gui/tray_host_stand_in.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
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
                  MenuEntry::check("autostart", "Start with Windows", false),
                  MenuEntry::separator(),
                  MenuEntry::item("quit", quit)};
  return menu;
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
  bool found32 = false;
  GVariantIter iter;
  g_variant_iter_init(&iter, pixmaps);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  while (g_variant_iter_next(&iter, "(ii@ay)", &w, &h, &bytes)) {
    gsize n = 0;
    const auto* p = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
    EXPECT_EQ(n, static_cast<gsize>(w) * h * 4);
    if (w == 32 && h == 32 && n >= 4) {
      found32 = true;
      EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
                (std::vector<int>{0xff, 0x11, 0x22, 0x33}));
    }
    g_variant_unref(bytes);
  }
  g_variant_unref(pixmaps);
  EXPECT_TRUE(found32);

  // The menu with its labels as they stand (no mnemonics) and its marks.
  EXPECT_EQ(testing::describe(layout(item)),
            (std::vector<std::string>{"Open MIRVAL", "New__chat", "-", "Keyboard shortcut>",
                                      "  [x] Ctrl + Shift + Space", "  [ ] Alt + Space",
                                      "  [ ] Ctrl + Alt + Space", "  [ ] Off",
                                      "[ ] Start with Windows", "-", "Quit"}));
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
  EXPECT_EQ(signals_named("NewOverlayIcon"), 2);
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

// The main window's unread badge shows over the item too, and goes with it.
TEST_F(GtkTrayTest, MainWindowBadgeShowsOverTheItem) {
  WatcherStandIn watcher(bus->address());
  ASSERT_TRUE(watcher.running());
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  auto made = make_gtk_platform("com.mirval.test", "MIRVAL");
  ASSERT_TRUE(made) << made.error().message;
  auto platform = made.release_value();
  platform->local_origin->on_request([](const std::string&) {
    return LocalResponse{200, "text/html", "<!doctype html><title>t</title>", {}};
  });
  WindowSpec window;
  window.label = "main";
  window.url = LocalOrigin::origin() + "/index.html";
  window.icon_png = solid_png();
  window.visibility = Visibility::Hidden;
  ASSERT_TRUE(platform->windows->build(window));
  TraySpec spec;
  spec.id = "tray";
  spec.icon_png = solid_png();
  spec.tooltip = "MIRVAL";
  spec.menu = tray_menu("Open MIRVAL", "Quit", 0);
  ASSERT_TRUE(platform->tray->create(spec));
  const std::string item = registered_item(watcher);
  ASSERT_FALSE(item.empty());
  auto overlay_sizes = [&] {
    GVariant* pixmaps = item_property(item, "OverlayIconPixmap");
    const gsize n = pixmaps ? g_variant_n_children(pixmaps) : 0;
    if (pixmaps) g_variant_unref(pixmaps);
    return n;
  };
  EXPECT_EQ(overlay_sizes(), 0u);

  ASSERT_TRUE(platform->attention->set_badge("main", solid_png()));
  EXPECT_GT(overlay_sizes(), 0u);
  EXPECT_TRUE(host->wait_for([](const std::vector<testing::BusSignal>& all) {
    for (const auto& s : all)
      if (s.member == "NewOverlayIcon") return true;
    return false;
  }));
  ASSERT_TRUE(platform->attention->set_badge("main", std::nullopt));
  EXPECT_EQ(overlay_sizes(), 0u);
  platform.reset();
}

}  // namespace
}  // namespace mirval::platform::gtk
