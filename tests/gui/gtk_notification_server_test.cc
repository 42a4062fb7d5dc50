// The notification client against a real notification server, dunst, on a private session bus
// and this case's X server: the server is replaced while the client runs, and the new one numbers
// its notifications from the start again (dunst's first is 2).

#include "platform/gtk/gtk_notifier.h"

#include "common/file_io.h"
#include "gui/bus_stand_in.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gio/gio.h>

#include <gtest/gtest.h>

extern char** environ;

namespace mirval::platform::gtk {
namespace {

using mirval::testing::BusPeer;
using mirval::testing::pump_until;

constexpr const char* NAME = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";

// Notifications stay until they are clicked or withdrawn, and keep the order they came in.
constexpr const char* DUNST_CONFIG =
    "[global]\n    sort = no\n"
    "[urgency_low]\n    timeout = 0\n"
    "[urgency_normal]\n    timeout = 0\n"
    "[urgency_critical]\n    timeout = 0\n";

// One run of dunst, ended (and its name given up) when this goes.
class Dunst {
 public:
  Dunst(BusPeer& watcher, const std::string& config) : m_watcher(watcher) {
    char* argv[] = {const_cast<char*>("dunst"), const_cast<char*>("-config"),
                    const_cast<char*>(config.c_str()), nullptr};
    if (::posix_spawnp(&m_pid, "dunst", nullptr, nullptr, argv, environ) != 0) m_pid = -1;
  }
  ~Dunst() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    // Gone from the bus before the next one starts.
    pump_until([&] { return !owns_name(); });
  }
  Dunst(const Dunst&) = delete;
  Dunst& operator=(const Dunst&) = delete;

  bool started() {
    return m_pid > 0 && pump_until([&] { return owns_name(); }, std::chrono::seconds(20));
  }
  // The notifications it shows now.
  std::uint32_t displayed() {
    GVariant* value = m_watcher.get_property(NAME, PATH, "org.dunstproject.cmd0", "displayedLength");
    if (!value) return 0;
    std::uint32_t n = g_variant_get_uint32(value);
    g_variant_unref(value);
    return n;
  }
  // A click on the notification at `position` among those it shows (0 the first).
  bool click(std::uint32_t position) {
    GVariant* reply = m_watcher.call(NAME, PATH, "org.dunstproject.cmd0", "NotificationAction",
                                     g_variant_new("(u)", position));
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

 private:
  bool owns_name() {
    GVariant* reply = m_watcher.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner",
                                     g_variant_new("(s)", NAME));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply, "(b)", &owned);
    if (reply) g_variant_unref(reply);
    return owned;
  }

  BusPeer& m_watcher;
  pid_t m_pid = -1;
};

class GtkNotificationServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirval-dunst-XXXXXX";
    dir = ::mkdtemp(pattern);
    config = dir + "/dunstrc";
    ASSERT_TRUE(write_file(config, DUNST_CONFIG));
    bus = std::make_unique<mirval::testing::PrivateBus>(dir);
    ASSERT_FALSE(bus->address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    other = std::make_unique<BusPeer>(bus->address());
    identity.app_id = "com.mirval.desktop";
    identity.product_name = "MIRVAL";
    identity.desktop_id.set("com.mirval.app");
  }
  void TearDown() override {
    other.reset();
    bus.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::unique_ptr<Dunst> start_dunst() {
    auto dunst = std::make_unique<Dunst>(*other, config);
    EXPECT_TRUE(dunst->started()) << "dunst did not take the name";
    return dunst;
  }
  // A notification of another program, as any program sends one; the id the server gave.
  std::uint32_t notify_as_another_program(const char* summary) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* reply =
        other->call(NAME, PATH, NAME, "Notify",
                    g_variant_new("(susssasa{sv}i)", "Other", 0u, "", summary, "", &actions,
                                  &hints, -1));
    std::uint32_t id = 0;
    if (reply) g_variant_get(reply, "(u)", &id);
    if (reply) g_variant_unref(reply);
    return id;
  }

  std::string dir;
  std::string config;
  std::unique_ptr<mirval::testing::PrivateBus> bus;
  std::unique_ptr<BusPeer> other;
  GtkIdentity identity;
};

// The first server's notification ids are forgotten with that server: a click on the new
// server's notification of the same id runs its own click, and a sign-out's withdrawal does not
// close another program's notification of that id on the next server.
TEST_F(GtkNotificationServer, IdsOfAReplacedServerAreForgotten) {
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto toasts = make_gtk_toasts(identity, notifier);
  int old_clicks = 0;
  int new_clicks = 0;

  auto first = start_dunst();
  ASSERT_TRUE(toasts->show(ToastSpec{"MIRVAL", "Saved: old.pdf", std::nullopt}, [&] {
    ++old_clicks;
  }));
  ASSERT_TRUE(pump_until([&] { return first->displayed() == 1; }));
  first.reset();

  auto second = start_dunst();
  ASSERT_TRUE(toasts->show(ToastSpec{"MIRVAL", "Saved: new.pdf", std::nullopt}, [&] {
    ++new_clicks;
  }));
  ASSERT_TRUE(pump_until([&] { return second->displayed() == 1; }));
  ASSERT_TRUE(second->click(0));
  EXPECT_TRUE(pump_until([&] { return new_clicks + old_clicks > 0; }));
  EXPECT_EQ(new_clicks, 1);
  EXPECT_EQ(old_clicks, 0);
  second.reset();

  auto third = start_dunst();
  other->record_signals();
  // The first id of a fresh server, the one the first server gave the program's old notification.
  EXPECT_NE(notify_as_another_program("Another program's"), 0u);
  ASSERT_TRUE(pump_until([&] { return third->displayed() == 1; }));
  ASSERT_TRUE(toasts->clear_history());
  // Sent after whatever the withdrawal sent, on the same connection.
  ASSERT_TRUE(toasts->show(ToastSpec{"MIRVAL", "Saved: later.pdf", std::nullopt}, [] {}));
  auto closed_by_us = [&] {
    for (const auto& s : other->signals())
      if (s.member == "NotificationClosed") return true;
    return false;
  };
  ASSERT_TRUE(pump_until([&] { return third->displayed() == 2 || closed_by_us(); }));
  EXPECT_FALSE(closed_by_us());
  EXPECT_EQ(third->displayed(), 2u);
}

}  // namespace
}  // namespace mirval::platform::gtk
