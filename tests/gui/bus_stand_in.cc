/*
 * Starts a private bus daemon through setpriv and reads back the address it prints, then lets
 * BusPeer objects join that bus, each with its own GMainContext driven by a dedicated thread.
 * Objects registered by serve are set up on that thread through on_peer_thread, and their replies
 * pass through answer, which replies at once, after a timer or never, as the current delay says.
 * record_signals asks the daemon for every signal and stores them under a mutex that signals and
 * wait_for read from the test's thread. The destructor stops the loop through its own context
 * before joining the thread and freeing the connection, recorded signals and held calls.
 */
#include "gui/bus_stand_in.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "common/file_io.h"

// Passed to posix_spawnp so setpriv and the daemon inherit the test's environment.
extern char** environ;

namespace mirval::testing {
namespace {

// RequestName's flag and answer in the D-Bus specification.
constexpr guint32 NAME_FLAG_DO_NOT_QUEUE = 4;
// With the do-not-queue flag a name someone else owns is refused rather than queued, and any reply
// other than 1 makes own_name return false.
constexpr guint32 NAME_REPLY_PRIMARY_OWNER = 1;

}  // namespace

// Any failure before the spawn returns with m_pid still -1 and an empty address, which the
// destructor treats as nothing to stop.
PrivateBus::PrivateBus(const std::string& dir) {
  const std::string config = dir + "/bus.conf";
  // The daemon listens on a socket in `dir`, and the policy lets any connection own any name, send
  // anywhere and eavesdrop, which record_signals relies on.
  if (!write_file(config, "<busconfig><type>session</type><listen>unix:dir=" + dir +
                              "</listen><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                              "</policy></busconfig>"))
    return;
  // The daemon's stdout becomes the pipe's write end, so the address it prints can be read here.
  int out[2];
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Its complaints about limits a test process may not raise are of no interest here.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string config_arg = "--config-file=" + config;
  // The kernel ends the daemon when the thread that started it ends (PR_SET_PDEATHSIG, set by
  // setpriv before it runs the daemon), so a test that crashes, is stopped or never frees its
  // bus leaves no daemon behind.
  char* argv[] = {const_cast<char*>("setpriv"),
                  const_cast<char*>("--pdeathsig"),
                  const_cast<char*>("KILL"),
                  const_cast<char*>("--"),
                  const_cast<char*>("dbus-daemon"),
                  const_cast<char*>(config_arg.c_str()),
                  const_cast<char*>("--nofork"),
                  const_cast<char*>("--print-address=1"),
                  nullptr};
  // If the spawn fails, m_pid is set to -1 and the write end is still closed below, so the read
  // loop sees end of file and the address stays empty.
  if (::posix_spawnp(&m_pid, "setpriv", &actions, nullptr, argv, environ) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Reads byte by byte up to the first newline; closing the parent's write end first means a
  // daemon that dies before printing ends the loop instead of blocking it.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') m_address += c;
  ::close(out[0]);
}

PrivateBus::~PrivateBus() {
  // Skips a failed spawn; waitpid reaps the child so none is left as a zombie.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  ::waitpid(m_pid, nullptr, 0);
}

BusPeer::BusPeer(const std::string& address) {
  m_context = g_main_context_new();
  m_loop = g_main_loop_new(m_context, FALSE);
  // The connection's own calls and signals are dispatched on the peer's context.
  g_main_context_push_thread_default(m_context);
  m_connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_main_context_pop_thread_default(m_context);
  // Keeps the test process running if the bus connection closes.
  if (m_connection) g_dbus_connection_set_exit_on_close(m_connection, FALSE);
  // The loop runs with m_context as this thread's default until the destructor asks it to quit.
  m_thread = std::thread([this] {
    g_main_context_push_thread_default(m_context);
    g_main_loop_run(m_loop);
    g_main_context_pop_thread_default(m_context);
  });
}

BusPeer::~BusPeer() {
  // Queued on the peer's context, so a quit asked before its loop runs is not lost.
  g_main_context_invoke(
      m_context,
      [](gpointer loop) noexcept -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      m_loop);
  // The loop has stopped before the connection, signals and held calls are freed, so no handler
  // can touch them meanwhile.
  m_thread.join();
  if (m_connection) {
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
  }
  // Each parameters value was referenced when recorded.
  for (auto& s : m_signals) g_variant_unref(s.parameters);
  for (auto& [invocation, reply] : m_held) {
    g_object_unref(invocation);
    if (reply) g_variant_unref(reply);
  }
  g_main_loop_unref(m_loop);
  g_main_context_unref(m_context);
}

// The job lives in this frame; waiting on the future keeps it alive until the callback has run `f`
// and set the promise.
void BusPeer::on_peer_thread(const std::function<void()>& f) {
  struct Job {
    const std::function<void()>* f;
    std::promise<void> done;
  } job{&f, {}};
  auto finished = job.done.get_future();
  g_main_context_invoke(
      m_context,
      [](gpointer data) noexcept -> gboolean {
        auto* j = static_cast<Job*>(data);
        (*j->f)();
        j->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  finished.wait();
}

void BusPeer::answer(GDBusMethodInvocation* invocation, GVariant* reply) {
  // Read once, so a concurrent delay_replies cannot change the branch halfway through.
  const long long delay = m_reply_delay_ms;
  if (delay == 0) {
    g_dbus_method_invocation_return_value(invocation, reply);
    ++m_answered;
    return;
  }
  // Sunk so the reply outlives this call; a nullptr reply is allowed and stays nullptr.
  if (reply) g_variant_ref_sink(reply);
  if (delay < 0) {
    // Runs on the peer's thread, the only one that touches the list until the peer goes.
    m_held.emplace_back(invocation, reply);
    return;
  }
  struct Later {
    GDBusMethodInvocation* invocation;
    GVariant* reply;
    std::atomic<int>* answered;
  };
  // For example, delay_replies(250ms) arms a 250 ms timer on the peer's context, so the late
  // answer is also sent from the peer's thread.
  GSource* timer = g_timeout_source_new(static_cast<guint>(delay));
  g_source_set_callback(
      timer,
      [](gpointer data) noexcept -> gboolean {
        auto* later = static_cast<Later*>(data);
        g_dbus_method_invocation_return_value(later->invocation, later->reply);
        // return_value takes the invocation, so the destroy function below releases it only when
        // the timer never fired.
        later->invocation = nullptr;
        ++*later->answered;
        return G_SOURCE_REMOVE;
      },
      new Later{invocation, reply, &m_answered},
      [](gpointer data) noexcept {
        auto* later = static_cast<Later*>(data);
        if (later->invocation) g_object_unref(later->invocation);
        if (later->reply) g_variant_unref(later->reply);
        delete later;
      });
  g_source_attach(timer, m_context);
  g_source_unref(timer);
}

std::string BusPeer::unique_name() const {
  // An empty name when the connection could not be made.
  const char* name = m_connection ? g_dbus_connection_get_unique_name(m_connection) : nullptr;
  return name ? name : "";
}

bool BusPeer::own_name(const std::string& name) {
  GVariant* owned =
      call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
           g_variant_new("(su)", name.c_str(), NAME_FLAG_DO_NOT_QUEUE));
  // Stays 0 when the call failed, so a failed call counts as not owning.
  guint32 reply = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
  }
  return reply == NAME_REPLY_PRIMARY_OWNER;
}

void BusPeer::release_name(const std::string& name) {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ReleaseName", g_variant_new("(s)", name.c_str()));
  if (reply) g_variant_unref(reply);
}

bool BusPeer::serve(const std::string& path, const std::string& xml, Handler handler,
                    std::function<GVariant*(const std::string& name)> properties) {
  if (!m_connection) return false;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  if (!node) return false;
  // Its address is the registration's user data, so m_served keeps it until the peer goes.
  auto served = std::make_unique<Served>(Served{this, std::move(handler), std::move(properties)});
  // One static table serves every registration; per-object state arrives through the data pointer.
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char* sender, const char*, const char*, const char* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
        auto* s = static_cast<Served*>(data);
        std::string error;
        GVariant* reply = s->handler(sender ? sender : "", method, parameters, error);
        // A handler error is returned as that D-Bus error with the message "refused", bypassing
        // answer, so no delay applies and m_answered is not counted.
        if (!error.empty()) {
          if (reply) g_variant_unref(g_variant_ref_sink(reply));
          g_dbus_method_invocation_return_dbus_error(invocation, error.c_str(), "refused");
          return;
        }
        s->peer->answer(invocation, reply);
      },
      [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
         gpointer data) noexcept -> GVariant* {
        auto* s = static_cast<Served*>(data);
        return s->properties ? s->properties(name) : nullptr;
      },
      nullptr,
      {}};
  // Registered on the peer's thread, so its calls are answered there.
  guint id = 0;
  on_peer_thread([&] {
    id = g_dbus_connection_register_object(m_connection, path.c_str(), node->interfaces[0], &vtable,
                                           served.get(), nullptr, nullptr);
  });
  g_dbus_node_info_unref(node);
  // A registration id of 0 means it failed, and the Served is dropped.
  if (!id) return false;
  m_served.push_back(std::move(served));
  return true;
}

void BusPeer::emit(const std::string& path, const std::string& interface, const std::string& member,
                   GVariant* parameters) {
  // A nullptr destination broadcasts; the flush makes the signal leave before emit returns.
  g_dbus_connection_emit_signal(m_connection, nullptr, path.c_str(), interface.c_str(),
                                member.c_str(), parameters, nullptr);
  g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
}

GVariant* BusPeer::call(const std::string& destination, const std::string& path,
                        const std::string& interface, const std::string& method,
                        GVariant* parameters, std::string* error) {
  GError* raw = nullptr;
  // Blocks up to 20000 ms waiting for the reply, so a call to an object served by this same
  // thread's context stalls until that timeout.
  GVariant* reply = g_dbus_connection_call_sync(
      m_connection, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(),
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &raw);
  if (raw) {
    if (error) *error = raw->message;
    g_error_free(raw);
  }
  return reply;
}

GVariant* BusPeer::get_property(const std::string& destination, const std::string& path,
                                const std::string& interface, const std::string& name) {
  // Properties.Get replies with a tuple holding one variant; the caller owns the unwrapped inner
  // value.
  GVariant* reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface.c_str(), name.c_str()));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

void BusPeer::record_signals() {
  // Every signal on the bus, not only those sent to this peer.
  GVariant* added = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "AddMatch", g_variant_new("(s)", "type='signal',eavesdrop=true"));
  if (added) g_variant_unref(added);
  // Subscribed on the peer's thread, so the callback runs there and takes the mutex against
  // signals().
  on_peer_thread([&] {
    g_dbus_connection_signal_subscribe(
        m_connection, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
           const gchar* member, GVariant* parameters, gpointer data) noexcept {
          auto* self = static_cast<BusPeer*>(data);
          std::lock_guard lock(self->m_mutex);
          self->m_signals.push_back(BusSignal{sender ? sender : "", path ? path : "",
                                              interface ? interface : "", member ? member : "",
                                              g_variant_ref(parameters)});
        },
        this, nullptr);
  });
}

// The copy shares the GVariant pointers without adding references; they stay valid only while the
// peer lives.
std::vector<BusSignal> BusPeer::signals() {
  std::lock_guard lock(m_mutex);
  return m_signals;
}

// With the default limit, the predicate is polled about every 5 ms for 20 s, checked once more
// after the deadline passes.
bool BusPeer::wait_for(const std::function<bool(const std::vector<BusSignal>&)>& pred,
                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pred(signals())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The signals arrive on the peer's thread; this thread may serve the sender, so it keeps its
    // own context going meanwhile when it has one to run.
    if (g_main_context_acquire(nullptr)) {
      g_main_context_iteration(nullptr, FALSE);
      g_main_context_release(nullptr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Checks `pred` before pumping, so a condition already met returns true without touching the
// context.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Non-blocking, so the deadline is checked at least every 2 ms plus one iteration's work.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace mirval::testing
