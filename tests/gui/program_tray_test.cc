// The program's tray as a StatusNotifierItem host meets it: a watcher of the test's own on a
// private session bus, and the real program under Xvfb.

#include <stdlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "gui/bus_stand_in.h"
#include "gui/program_driver.h"
#include "gui/tray_host_stand_in.h"
#include "platform/local_origin.h"

namespace mirval::testing {
namespace {

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";

std::string make_dir() {
  char pattern[] = "/tmp/mirval-tray-bus-XXXXXX";
  return ::mkdtemp(pattern);
}

// The bus goes before the process ends, which must not end the process early.
void stop_bus(std::unique_ptr<PrivateBus>& bus) {
  if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(shared, FALSE);
    g_object_unref(shared);
  }
  bus.reset();
}

MenuNode layout(BusPeer& host, const std::string& item) {
  GVariant* menu =
      host.get_property(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
  MenuNode root;
  if (!menu) return root;
  GVariant* reply =
      host.call(item, g_variant_get_string(menu, nullptr), "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  g_variant_unref(menu);
  if (!reply) return root;
  GVariant* tree = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", nullptr, &tree);
  root = parse_layout(tree);
  g_variant_unref(tree);
  g_variant_unref(reply);
  return root;
}

// The program on a private session bus with a watcher of the test's own: `scenario` gets the
// driver, the watcher's connection (as a host reads the item) and the item's bus name, once the
// start page has loaded and the item has registered.
void run_with_watcher_stand_in(
    const std::function<void(ProgramDriver&, WatcherStandIn&, const std::string& item)>& scenario);
void run_with_watcher(
    const std::function<void(ProgramDriver&, BusPeer& host, const std::string& item)>& scenario) {
  run_with_watcher_stand_in([&](ProgramDriver& d, WatcherStandIn& watcher,
                                const std::string& item) { scenario(d, watcher.peer(), item); });
}

void run_with_watcher_stand_in(
    const std::function<void(ProgramDriver&, WatcherStandIn&, const std::string& item)>& scenario) {
  const std::string dir = make_dir();
  auto bus = std::make_unique<PrivateBus>(dir);
  ASSERT_FALSE(bus->address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  auto watcher = std::make_unique<WatcherStandIn>(bus->address());
  ASSERT_TRUE(watcher->running());

  run_program({}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    const std::string item = watcher->wait_for_item();
    ASSERT_FALSE(item.empty());
    scenario(d, *watcher, item);
    watcher.reset();
    stop_bus(bus);
  });
}

// A left click on the item (the host's Activate) hides the main window while it is shown and
// focused and brings it back when hidden; a click in the item's menu reaches the program, whose
// shortcut choice is stored and marked.
TEST(GuiProgramTray, ItemActivatesTheMainWindowAndItsMenuReachesTheProgram) {
  run_with_watcher([](ProgramDriver& d, BusPeer& host, const std::string& item) {
    ASSERT_TRUE(d.wait_for_shown("main", true));

    auto activate = [&] {
      GVariant* reply = host.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                  "Activate", g_variant_new("(ii)", 5, 5));
      ASSERT_NE(reply, nullptr);
      g_variant_unref(reply);
    };
    activate();
    EXPECT_TRUE(d.wait_for_shown("main", false));
    activate();
    EXPECT_TRUE(d.wait_for_shown("main", true));

    const MenuNode root = layout(host, item);
    EXPECT_EQ(describe(root),
              (std::vector<std::string>{
                  "Open MIRVAL", "New chat", "Talk", "Notifications", "Settings", "-",
                  "Keyboard shortcut>", "  [x] Ctrl + Shift + Space", "  [ ] Alt + Space",
                  "  [ ] Ctrl + Alt + Space", "  [ ] Off", "[ ] Start at login", "-", "Quit"}));
    const MenuNode* alt = find_node(root, "Alt + Space");
    ASSERT_NE(alt, nullptr);
    GVariant* reply =
        host.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", alt->id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    const std::string settings = d.home() + "/config/com.mirval.desktop/settings.json";
    std::string shortcut;
    for (int i = 0; i < 1000 && shortcut != "Alt+Space"; ++i) {
      auto text = read_file(settings);
      auto parsed = text ? parse_json(*text) : Result<json>(Error("none"));
      if (parsed && parsed->contains("shortcut") && (*parsed)["shortcut"].is_string())
        shortcut = (*parsed)["shortcut"].get<std::string>();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(shortcut, "Alt+Space");
    const auto marks = describe(layout(host, item));
    EXPECT_EQ(marks[7], "  [ ] Ctrl + Shift + Space");
    EXPECT_EQ(marks[8], "  [x] Alt + Space");
  });
}

// The labels GetGroupProperties gives for `ids`, or nullopt with `error` set when refused.
std::optional<std::vector<std::string>> group_labels(BusPeer& host, const std::string& item,
                                                     const std::vector<gint32>& ids,
                                                     std::string& error) {
  GVariant* ids_value =
      g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(gint32));
  GVariant* reply =
      host.call(item, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties",
                g_variant_new("(@ai@as)", ids_value, g_variant_new_strv(nullptr, 0)), &error);
  if (!reply) return std::nullopt;
  std::vector<std::string> labels;
  GVariant* list = g_variant_get_child_value(reply, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  GVariant* props = nullptr;
  while (g_variant_iter_next(&iter, "(i@a{sv})", nullptr, &props)) {
    const char* label = nullptr;
    labels.emplace_back(g_variant_lookup(props, "label", "&s", &label) ? label : "");
    g_variant_unref(props);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return labels;
}

// A host that asks for the properties of three million items in one call is refused before any
// of them is looked at; the program goes on, and its menu answers and takes clicks.
TEST(GuiProgramTray, GroupPropertiesOfMillionsOfIdsLeaveTheProgramAndItsMenuWorking) {
  run_with_watcher([](ProgramDriver& d, BusPeer& host, const std::string& item) {
    const MenuNode root = layout(host, item);
    const MenuNode* open = find_node(root, "Open MIRVAL");
    ASSERT_NE(open, nullptr);

    // Every one a real item, so an answer would hold three million entries.
    std::vector<gint32> many(3'000'000, open->id);
    std::string error;
    EXPECT_FALSE(group_labels(host, item, many, error));
    EXPECT_NE(error.find("LimitsExceeded"), std::string::npos) << error;

    EXPECT_EQ(d.call_js("main", "return 1 + 1;"), "2");
    error.clear();
    EXPECT_EQ(group_labels(host, item, {open->id}, error),
              std::optional(std::vector<std::string>{"Open MIRVAL"}))
        << error;
    EXPECT_EQ(describe(layout(host, item)), describe(root));
    // A click still reaches the program: "Open MIRVAL" brings back the hidden main window.
    d.close_window("main");
    ASSERT_TRUE(d.wait_for_shown("main", false));
    GVariant* reply =
        host.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", open->id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    EXPECT_TRUE(d.wait_for_shown("main", true));
  });
}

}  // namespace
}  // namespace mirval::testing

namespace mirval::testing {
namespace {

void click_menu_item(BusPeer& host, const std::string& item, const std::string& label) {
  const MenuNode* node = find_node(layout(host, item), label);
  ASSERT_NE(node, nullptr) << label;
  GVariant* reply =
      host.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", node->id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
}

int item_mark(BusPeer& host, const std::string& item, const std::string& label) {
  const MenuNode* node = find_node(layout(host, item), label);
  return node ? node->toggle_state : -2;
}

bool wait_for_file(const std::string& path, bool present) {
  for (int i = 0; i < 1000; ++i) {
    if (path_exists(path) == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// "Start at sign-in" is ticked after the tray moves from the StatusNotifier menu to its own GTK
// menu (the host left), and a click there turns it off: both menus show what the entry says.
TEST(GuiProgramTray, AutostartMarkFollowsTheEntryAcrossAHostSwitch) {
  run_with_watcher_stand_in([](ProgramDriver& d, WatcherStandIn& watcher, const std::string& item) {
    BusPeer& host = watcher.peer();
    const std::string entry = d.home() + "/config/autostart/com.mirval.app.desktop";
    const std::string label = "Start at login";
    click_menu_item(host, item, label);
    ASSERT_TRUE(wait_for_file(entry, true));
    EXPECT_EQ(item_mark(host, item, label), 1);
    EXPECT_EQ(d.tray_menu_mark(label), std::optional(true));

    // The host's panel quits: the person now sees the tray's own menu.
    watcher.leave();
    ASSERT_TRUE(d.click_tray_menu_item(label));
    EXPECT_TRUE(wait_for_file(entry, false));
    EXPECT_EQ(d.tray_menu_mark(label), std::optional(false));
    EXPECT_EQ(item_mark(host, item, label), 0);

    // An entry the desktop's session settings turned off counts as off: the click turns it on.
    ASSERT_TRUE(write_file(entry,
                           "[Desktop Entry]\nType=Application\nExec=x\n"
                           "X-GNOME-Autostart-enabled=false\n"));
    ASSERT_TRUE(d.click_tray_menu_item(label));
    bool on = false;
    for (int i = 0; i < 1000 && !on; ++i) {
      auto text = read_file(entry);
      on = text && text->find("X-GNOME-Autostart-enabled=true") != std::string::npos;
      if (!on) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(on);
    EXPECT_EQ(d.tray_menu_mark(label), std::optional(true));
    EXPECT_EQ(item_mark(host, item, label), 1);
  });
}

}  // namespace
}  // namespace mirval::testing
