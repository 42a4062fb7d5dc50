// The notification client against a notification server of the test's own on a private session
// bus: what a desktop's server receives, and a click on a kept notification.

#include "platform/gtk/gtk_notifier.h"

#include "common/file_io.h"
#include "gui/bus_stand_in.h"
#include "gui/notice_stand_in.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"
#include "platform/gtk/gtk_object.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gio/gio.h>

#include <gtest/gtest.h>

extern char** environ;

namespace mirval::platform::gtk {
namespace {

using testing::NOTIFICATIONS_XML;
using testing::pump_until;

// RequestName's flag and answer in the D-Bus specification.
constexpr std::uint32_t NAME_FLAG_DO_NOT_QUEUE = 4;
constexpr std::uint32_t NAME_REPLY_PRIMARY_OWNER = 1;

struct Received {
  std::uint32_t id;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string desktop_entry;
};

// The server side of the freedesktop notification protocol, on a thread and a connection of its
// own, recording what it is sent.
class FakeNotificationServer {
 public:
  FakeNotificationServer(std::string address, std::vector<std::string> capabilities)
      : m_capabilities(std::move(capabilities)) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    m_thread = std::thread([this, address, &ready] { serve(address, ready); });
    EXPECT_TRUE(started.get());
  }
  ~FakeNotificationServer() {
    // Queued on the server's context, so a quit asked before its loop runs is not lost.
    g_main_context_invoke(
        m_context,
        [](gpointer loop) noexcept -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        m_loop);
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
  }

  std::vector<Received> received() {
    std::lock_guard lock(m_mutex);
    return m_received;
  }
  std::vector<std::uint32_t> closed() {
    std::lock_guard lock(m_mutex);
    return m_closed;
  }
  int capability_questions() {
    std::lock_guard lock(m_mutex);
    return m_capability_questions;
  }
  // Reports a click on notification `id`, as a server does.
  void click(std::uint32_t id) {
    g_main_context_invoke(
        m_context,
        [](gpointer data) noexcept -> gboolean {
          auto* self = static_cast<std::pair<FakeNotificationServer*, std::uint32_t>*>(data);
          g_dbus_connection_emit_signal(self->first->m_connection, nullptr,
                                        "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", "ActionInvoked",
                                        g_variant_new("(us)", self->second, "default"), nullptr);
          delete self;
          return G_SOURCE_REMOVE;
        },
        new std::pair<FakeNotificationServer*, std::uint32_t>(this, id));
  }

 private:
  void serve(const std::string& address, std::promise<bool>& ready) {
    m_context = g_main_context_new();
    g_main_context_push_thread_default(m_context);
    m_loop = g_main_loop_new(m_context, FALSE);
    m_connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(NOTIFICATIONS_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &FakeNotificationServer::on_call, nullptr, nullptr, {}};
    bool ok = m_connection && node &&
              g_dbus_connection_register_object(m_connection, "/org/freedesktop/Notifications",
                                                node->interfaces[0], &vtable, this, nullptr,
                                                nullptr) != 0;
    if (ok) {
      GVariant* owned = g_dbus_connection_call_sync(
          m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", NAME_FLAG_DO_NOT_QUEUE),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      std::uint32_t reply = 0;
      if (owned) g_variant_get(owned, "(u)", &reply);
      if (owned) g_variant_unref(owned);
      ok = reply == NAME_REPLY_PRIMARY_OWNER;
    }
    if (node) g_dbus_node_info_unref(node);
    ready.set_value(ok);
    if (ok) g_main_loop_run(m_loop);
    if (m_connection) {
      g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
      g_object_unref(m_connection);
    }
    g_main_context_pop_thread_default(m_context);
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) noexcept {
    auto* self = static_cast<FakeNotificationServer*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      {
        std::lock_guard lock(self->m_mutex);
        ++self->m_capability_questions;
      }
      std::vector<const char*> caps;
      for (const auto& c : self->m_capabilities) caps.push_back(c.c_str());
      caps.push_back(nullptr);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(^as)", const_cast<char**>(caps.data())));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "fake", "mirval-test", "1.0", "1.2"));
    } else if (name == "Notify") {
      const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      std::uint32_t replaces = 0;
      GVariant* actions = nullptr;
      GVariant* hints = nullptr;
      std::int32_t timeout = 0;
      g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                    &actions, &hints, &timeout);
      Received r;
      r.summary = summary;
      r.body = body;
      gsize count = 0;
      const char** list = g_variant_get_strv(actions, &count);
      for (gsize i = 0; i < count; ++i) r.actions.push_back(list[i]);
      g_free(list);
      const char* entry = nullptr;
      if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) r.desktop_entry = entry;
      g_variant_unref(actions);
      g_variant_unref(hints);
      {
        std::lock_guard lock(self->m_mutex);
        r.id = replaces ? replaces : ++self->m_next_id;
        self->m_received.push_back(r);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", r.id));
    } else if (name == "CloseNotification") {
      std::uint32_t id = 0;
      g_variant_get(parameters, "(u)", &id);
      {
        std::lock_guard lock(self->m_mutex);
        self->m_closed.push_back(id);
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::vector<std::string> m_capabilities;
  std::thread m_thread;
  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  GDBusConnection* m_connection = nullptr;
  std::mutex m_mutex;
  std::uint32_t m_next_id = 0;
  std::vector<Received> m_received;
  std::vector<std::uint32_t> m_closed;
  int m_capability_questions = 0;
};

// The session bus is chosen once per process, and each case runs in a process of its own.
class GtkNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirval-notify-XXXXXX";
    dir = ::mkdtemp(pattern);
    bus = std::make_unique<mirval::testing::PrivateBus>(dir);
    ASSERT_FALSE(bus->address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    // The desktop's notification switches at their defaults, whatever this user has set.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    identity.app_id = "com.mirval.desktop";
    identity.product_name = "MIRVAL";
    identity.desktop_id.set("com.mirval.app");
  }
  void TearDown() override {
    server.reset();
    bus.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  void start_server(std::vector<std::string> capabilities) {
    server = std::make_unique<FakeNotificationServer>(bus->address(), std::move(capabilities));
  }

  std::string dir;
  std::unique_ptr<mirval::testing::PrivateBus> bus;
  std::unique_ptr<FakeNotificationServer> server;
  GtkIdentity identity;
};

struct MarkupCase {
  const char* name;
  std::vector<std::string> capabilities;
  const char* want_body;
};

class NoticeBody : public GtkNotifierTest, public ::testing::WithParamInterface<MarkupCase> {};

// Page text must reach a markup-reading server as text, not as markup (a link or an image there
// would be the page's own); a server that reads none gets it unchanged.
TEST_P(NoticeBody, EscapedOnlyForAServerThatReadsMarkup) {
  const auto& c = GetParam();
  start_server(c.capabilities);
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto notices = make_gtk_notices(notifier);
  ASSERT_TRUE(notices->show("<i>MIRVAL</i> & co", "<a href=\"x\">see</a> & 'more'"));
  // Sent without waiting: the server's answers come on this thread's loop.
  ASSERT_TRUE(pump_until([&] { return !server->received().empty(); }));
  auto got = server->received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary, "<i>MIRVAL</i> & co");
  EXPECT_EQ(got[0].body, c.want_body);
  EXPECT_EQ(got[0].desktop_entry, "com.mirval.app");
  // A plain notice is not clickable.
  EXPECT_TRUE(got[0].actions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    GtkNotifier, NoticeBody,
    ::testing::Values(
        MarkupCase{"MarkupServer",
                   {"body", "body-markup", "actions"},
                   "&lt;a href=&quot;x&quot;&gt;see&lt;/a&gt; &amp; &apos;more&apos;"},
        MarkupCase{"PlainServer", {"body", "actions"}, "<a href=\"x\">see</a> & 'more'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GtkNotifierTest, ToastClickRunsOnTheUiThreadAndClearingWithdrawsIt) {
  start_server({"body", "actions"});
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto toasts = make_gtk_toasts(identity, notifier);
  int clicks = 0;
  const auto ui_thread = std::this_thread::get_id();
  std::thread::id clicked_on;
  ASSERT_TRUE(toasts->show(ToastSpec{"MIRVAL", "Saved: a.pdf", std::nullopt}, [&] {
    ++clicks;
    clicked_on = std::this_thread::get_id();
  }));
  ASSERT_TRUE(pump_until([&] { return !server->received().empty(); }));
  auto got = server->received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].actions, (std::vector<std::string>{"default", "Open"}));
  EXPECT_EQ(toasts->setting(), ToastSetting::Enabled);

  server->click(got[0].id);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (clicks == 0 && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(clicked_on, ui_thread);

  ASSERT_TRUE(toasts->clear_history());
  EXPECT_TRUE(pump_until([&] { return !server->closed().empty(); }));
  EXPECT_EQ(server->closed(), (std::vector<std::uint32_t>{got[0].id}));
}

// A server that takes every call and never answers: nothing waits for it, neither the caller of
// show() nor the toast setting, and what waits for its answer is bounded.
TEST_F(GtkNotifierTest, SilentServerHoldsNoCallerAndWhatWaitsOnItIsBounded) {
  mirval::testing::BusPeer silent(bus->address());
  std::atomic<int> calls{0};
  ASSERT_TRUE(silent.serve(
      "/org/freedesktop/Notifications", NOTIFICATIONS_XML,
      [&](const std::string&, const std::string&, GVariant*, std::string&) -> GVariant* {
        ++calls;
        return nullptr;
      }));
  silent.delay_replies(mirval::testing::BusPeer::NEVER_ANSWER);
  ASSERT_TRUE(silent.own_name("org.freedesktop.Notifications"));
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto notices = make_gtk_notices(notifier);
  auto toasts = make_gtk_toasts(identity, notifier);

  ASSERT_TRUE(notices->show("MIRVAL", "first"));
  ASSERT_TRUE(pump_until([&] { return calls > 0; }));
  EXPECT_EQ(toasts->setting(), ToastSetting::Unknown);
  int taken = 1;
  while (taken < 100 && toasts->show(ToastSpec{"MIRVAL", "more", std::nullopt}, [] {})) ++taken;
  EXPECT_EQ(taken, 32);
  // Only the question of what the server reads went out; the notifications wait for it.
  EXPECT_EQ(calls, 1);
}

// Pages ask for the toast setting every few seconds; the server is asked what it reads once,
// and again only when its name changes hands.
TEST_F(GtkNotifierTest, ServerIsAskedAgainOnlyWhenAnotherTakesItsName) {
  start_server({"body", "actions"});
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto toasts = make_gtk_toasts(identity, notifier);
  ASSERT_TRUE(pump_until([&] { return toasts->setting() == ToastSetting::Enabled; }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(toasts->setting(), ToastSetting::Enabled);
    // Time for a question, had one gone out, to be answered.
    pump_until([] { return false; }, std::chrono::milliseconds(200));
  }
  EXPECT_EQ(server->capability_questions(), 1);

  server.reset();
  EXPECT_TRUE(pump_until([&] { return toasts->setting() == ToastSetting::Unknown; }));
  start_server({"body", "body-markup"});
  EXPECT_TRUE(pump_until([&] { return toasts->setting() == ToastSetting::Enabled; }));
  EXPECT_EQ(server->capability_questions(), 1);
}

// A server asked what it reads gives up its name before it answers, and one that reads no markup
// takes it: the late answer speaks for the old server, so the waiting notification reaches the
// new one as the plain text it shows.
TEST_F(GtkNotifierTest, AnAnswerOfTheServerBeforeIsNotTakenForTheNewOnes) {
  mirval::testing::BusPeer leaving(bus->address());
  std::atomic<int> questions{0};
  ASSERT_TRUE(leaving.serve(
      "/org/freedesktop/Notifications", NOTIFICATIONS_XML,
      [&](const std::string&, const std::string& method, GVariant*, std::string&) -> GVariant* {
        ++questions;
        const char* caps[] = {"body", "body-markup", "actions", nullptr};
        return method == "GetCapabilities" ? g_variant_new("(^as)", caps) : nullptr;
      }));
  leaving.delay_replies(std::chrono::milliseconds(1500));
  ASSERT_TRUE(leaving.own_name("org.freedesktop.Notifications"));
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto notices = make_gtk_notices(notifier);
  ASSERT_TRUE(pump_until([&] { return questions > 0; }));
  ASSERT_TRUE(notices->show("MIRVAL", "Tom & Jerry <3"));

  leaving.release_name("org.freedesktop.Notifications");
  start_server({"body", "actions"});
  ASSERT_TRUE(pump_until([&] { return !server->received().empty(); }));
  // Time for the old server's answer to arrive too, had it been waited for.
  pump_until([&] { return leaving.answered() > 0; });
  EXPECT_EQ(server->received()[0].body, "Tom & Jerry <3");
  EXPECT_EQ(server->received().size(), 1u);
}

// Counts the GetCapabilities calls anyone sends on the bus, answered or not, as a monitor sees
// them (https://dbus.freedesktop.org/doc/dbus-specification.html#bus-messages-become-monitor).
class CapabilityQuestions {
 public:
  explicit CapabilityQuestions(const std::string& address) {
    m_connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!m_connection) return;
    m_filter = g_dbus_connection_add_filter(
        m_connection,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming,
           gpointer self) noexcept -> GDBusMessage* {
          if (!incoming ||
              g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
          if (g_strcmp0(g_dbus_message_get_member(message), "GetCapabilities") == 0)
            ++static_cast<CapabilityQuestions*>(self)->m_count;
          // Taken here: a monitor that answered a call it watched would be put off the bus.
          g_object_unref(message);
          return nullptr;
        },
        this, nullptr);
    const char* rules[] = {"type='method_call',member='GetCapabilities'", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    m_monitoring = reply != nullptr;
    if (reply) g_variant_unref(reply);
  }
  ~CapabilityQuestions() {
    if (!m_connection) return;
    g_dbus_connection_remove_filter(m_connection, m_filter);
    g_object_unref(m_connection);
  }
  bool monitoring() const { return m_monitoring; }
  int count() const { return m_count; }

 private:
  GDBusConnection* m_connection = nullptr;
  guint m_filter = 0;
  bool m_monitoring = false;
  std::atomic<int> m_count{0};
};

// Without a notification server (a desktop that has none), the bus answers that there is none
// the first time; the page's checks every few seconds ask nothing more until a server takes the
// name, and that one is asked.
TEST_F(GtkNotifierTest, AbsentServerIsAskedAgainOnlyOnceOneTakesTheName) {
  CapabilityQuestions questions(bus->address());
  ASSERT_TRUE(questions.monitoring());
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto toasts = make_gtk_toasts(identity, notifier);
  ASSERT_TRUE(pump_until([&] { return questions.count() == 1; }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(toasts->setting(), ToastSetting::Unknown);
    // Time for a question, had one gone out, to reach the bus.
    pump_until([] { return false; }, std::chrono::milliseconds(200));
  }
  EXPECT_EQ(questions.count(), 1);

  start_server({"body", "actions"});
  EXPECT_TRUE(pump_until([&] { return toasts->setting() == ToastSetting::Enabled; }));
  EXPECT_EQ(server->capability_questions(), 1);
}

struct SwitchCase {
  const char* name;
  // Path below /org/gnome/desktop/notifications/ ("" for the desktop-wide schema), key, value.
  std::vector<std::tuple<std::string, std::string, bool>> switches;
  ToastSetting want;
};

class NotificationSwitches : public GtkNotifierTest,
                             public ::testing::WithParamInterface<SwitchCase> {};

// The switches as GNOME writes them, in a real GSettings backend with the desktop's own schema.
TEST_P(NotificationSwitches, MapToTheirReason) {
  const auto& c = GetParam();
  start_server({"body", "actions"});
  for (const auto& [where, key, value] : c.switches) {
    auto settings =
        adopt(where.empty() ? g_settings_new("org.gnome.desktop.notifications")
                            : g_settings_new_with_path(
                                  "org.gnome.desktop.notifications.application",
                                  ("/org/gnome/desktop/notifications/" + where).c_str()));
    ASSERT_TRUE(g_settings_set_boolean(settings.get(), key.c_str(), value));
  }
  g_settings_sync();
  GtkEventLoop loop;
  GtkNotifier notifier(identity, loop);
  auto toasts = make_gtk_toasts(identity, notifier);
  // Whether the server is there is learnt in the background; the switches are read at once.
  pump_until([&] { return toasts->setting() == c.want; }, std::chrono::seconds(5));
  EXPECT_EQ(toasts->setting(), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    GtkToasts, NotificationSwitches,
    ::testing::Values(
        SwitchCase{"AllOn", {}, ToastSetting::Enabled},
        // GNOME's own path for "com.mirval.app".
        SwitchCase{"OffForTheProgram",
                   {{"application/com-mirval-app/", "enable", false}},
                   ToastSetting::DisabledForApplication},
        // No GNOME panel writes the id as it stands; it is not the program's switch.
        SwitchCase{"OffUnderTheRawId",
                   {{"application/com.mirval.app/", "enable", false}},
                   ToastSetting::Enabled},
        SwitchCase{"OffForAnotherProgram",
                   {{"application/org-other-app/", "enable", false}},
                   ToastSetting::Enabled},
        // Do Not Disturb keeps banners away, while notifications still reach the list.
        SwitchCase{"DoNotDisturb", {{"", "show-banners", false}}, ToastSetting::Enabled},
        SwitchCase{"NoBannersForTheProgram",
                   {{"application/com-mirval-app/", "show-banners", false}},
                   ToastSetting::Enabled},
        SwitchCase{"DoNotDisturbAndOffForTheProgram",
                   {{"", "show-banners", false}, {"application/com-mirval-app/", "enable", false}},
                   ToastSetting::DisabledForApplication}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::platform::gtk
