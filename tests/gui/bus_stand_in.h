#pragma once

// A session bus of a test's own, and peers on it that stand in for the desktop's services
// (a tray watcher, the desktop portal, a notification server).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace mirval::testing {

// A bus daemon of its own for one test process, on a socket in `dir`. With `services`, it starts
// the services whose files that folder holds when they are first asked for.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& dir, const std::string& services = {});
  ~PrivateBus();
  const std::string& address() const { return m_address; }

 private:
  pid_t m_pid = -1;
  std::string m_address;
};

struct BusSignal {
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  GVariant* parameters;  // sunk; freed with the peer
};

// One connection to the bus with a thread and a main context of its own: the objects it serves
// answer on that thread, whatever the test's own thread is doing.
class BusPeer {
 public:
  // Answers one call: a reply value (floating or not; nullptr for no values), or sets `error` to
  // a D-Bus error name to fail.
  using Handler = std::function<GVariant*(const std::string& sender, const std::string& method,
                                          GVariant* parameters, std::string& error)>;

  explicit BusPeer(const std::string& address);
  ~BusPeer();
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  GDBusConnection* connection() const { return m_connection; }
  std::string unique_name() const;

  bool own_name(const std::string& name);
  void release_name(const std::string& name);
  // Serves the first interface of `xml` at `path`; `properties` answers property reads.
  bool serve(const std::string& path, const std::string& xml, Handler handler,
             std::function<GVariant*(const std::string& name)> properties = {});
  void emit(const std::string& path, const std::string& interface, const std::string& member,
            GVariant* parameters);
  // A method call from this peer; the reply, or nullptr with `error` set. Not from the thread
  // whose context serves the callee.
  GVariant* call(const std::string& destination, const std::string& path,
                 const std::string& interface, const std::string& method, GVariant* parameters,
                 std::string* error = nullptr);
  GVariant* get_property(const std::string& destination, const std::string& path,
                         const std::string& interface, const std::string& name);

  // From now on, calls to the objects this peer serves are taken (their handler runs at once)
  // but answered only after `delay`, or never for NEVER_ANSWER: a service that is busy or hung.
  static constexpr std::chrono::milliseconds NEVER_ANSWER{-1};
  void delay_replies(std::chrono::milliseconds delay) { m_reply_delay_ms = delay.count(); }
  // How many calls to its objects this peer has answered.
  int answered() const { return m_answered; }
  // Runs `f` on the peer's thread and waits for it: objects registered on connection() there are
  // served on that thread, for a peer that answers in a way of its own (late, or never).
  void run_on_peer_thread(const std::function<void()>& f) { on_peer_thread(f); }

  // Every signal any peer emits from now on is recorded.
  void record_signals();
  std::vector<BusSignal> signals();
  // Waits until `pred` holds for the recorded signals.
  bool wait_for(const std::function<bool(const std::vector<BusSignal>&)>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  struct Served {
    BusPeer* peer;
    Handler handler;
    std::function<GVariant*(const std::string&)> properties;
  };

  void on_peer_thread(const std::function<void()>& f);
  // Answers `invocation` with `reply` now, later or never, as delay_replies says.
  void answer(GDBusMethodInvocation* invocation, GVariant* reply);

  std::thread m_thread;
  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  GDBusConnection* m_connection = nullptr;
  std::vector<std::unique_ptr<Served>> m_served;
  std::mutex m_mutex;
  std::vector<BusSignal> m_signals;
  std::atomic<long long> m_reply_delay_ms{0};
  std::atomic<int> m_answered{0};
  // Calls held unanswered, released with the peer.
  std::vector<std::pair<GDBusMethodInvocation*, GVariant*>> m_held;
};

// Runs `f` on a thread of its own while this thread runs its default main context, for calls to
// objects this thread serves; returns what `f` returned.
template <typename F>
auto while_serving(F f) -> decltype(f()) {
  using R = decltype(f());
  R result{};
  bool done = false;
  std::mutex mutex;
  std::thread worker([&] {
    R value = f();
    std::lock_guard lock(mutex);
    result = value;
    done = true;
    g_main_context_wakeup(nullptr);
  });
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (done) break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  worker.join();
  return result;
}

// Runs this thread's default main context until `pred` holds or `limit` passes.
bool pump_until(const std::function<bool()>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace mirval::testing
