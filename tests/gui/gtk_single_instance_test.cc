#include "platform/gtk/gtk_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include <glib.h>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {
namespace {

std::string temp_dir(mode_t mode) {
  char pattern[] = "/tmp/mirval-si-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  ::chmod(dir.c_str(), mode);
  return dir;
}

// A client socket connected to `path`, or -1.
int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closed `fd` (or it failed) within `ms`.
bool closed_by_peer(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Counts the opens of one file of a folder as the kernel reports them, so that a test can wait
// until another thread has got that far.
class OpenWatch {
 public:
  OpenWatch(const std::string& dir, std::string name)
      : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(std::move(name)) {
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, dir.c_str(), IN_OPEN) < 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~OpenWatch() {
    if (m_fd >= 0) ::close(m_fd);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watching() const { return m_fd >= 0; }

  // True once the file was opened `count` times since the watch began; false when that takes
  // longer than `limit`.
  bool wait_for_opens(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (m_opens < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      pollfd p{m_fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      alignas(inotify_event) char events[4096];
      const ssize_t size = ::read(m_fd, events, sizeof events);
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && m_name == event->name) ++m_opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return true;
  }

 private:
  int m_fd;
  std::string m_name;
  int m_opens = 0;
};

// How many of `fds` the peer closed, waiting until `count` of them are or `limit` has passed.
std::size_t wait_for_closes(const std::vector<int>& fds, std::size_t count,
                            std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  std::vector<int> open = fds;
  std::size_t closed = 0;
  while (closed < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    std::vector<pollfd> polled;
    for (int fd : open) polled.push_back({fd, POLLIN, 0});
    if (left.count() <= 0 ||
        ::poll(polled.data(), polled.size(), static_cast<int>(left.count())) <= 0)
      break;
    open.clear();
    for (const pollfd& p : polled) {
      if (p.revents != 0 && closed_by_peer(p.fd, 0)) {
        ++closed;
      } else {
        open.push_back(p.fd);
      }
    }
  }
  return closed;
}

double ui_thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = temp_dir(0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    identity.app_id = "com.mirval.test";
  }
  std::string socket_path() const { return runtime + "/com.mirval.test.sock"; }
  // Each hand-over attempt of a later launch begins by opening this file, so its second open
  // means the first attempt found the holder alive and could not hand over.
  static constexpr const char* SETUP_LOCK = "com.mirval.test.setup";
  // Holds the instance lock as a running instance does; -1 when it cannot.
  int hold_lock() const {
    int fd =
        ::open((runtime + "/com.mirval.test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // A later launch's hand-over, on a thread of its own.
  std::thread launch_later(Result<InstanceRole>& role, std::vector<std::string> args) {
    return std::thread([this, &role, args] {
      GtkEventLoop loop;
      GtkIdentity other;
      other.app_id = identity.app_id;
      role =
          make_gtk_single_instance(other, loop)->acquire(args, "/", [](const auto&, const auto&) {
          });
    });
  }
  std::string runtime;
  GtkIdentity identity;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsArgumentsToTheRunningOne) {
  GtkEventLoop loop;
  std::vector<std::string> got_args;
  std::string got_cwd;
  auto first = make_gtk_single_instance(identity, loop);
  auto role = first->acquire({"mirval"}, "/", [&](const auto& args, const std::string& cwd) {
    got_args = args;
    got_cwd = cwd;
    loop.exit(0);
  });
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, InstanceRole::Primary);

  Result<InstanceRole> second_role = Error("not run");
  std::thread second([&] {
    GtkIdentity other;
    other.app_id = identity.app_id;
    auto later = make_gtk_single_instance(other, loop);
    second_role = later->acquire({"mirval", "--goto", "https://a.example/x y"}, "/work",
                                 [](const auto&, const std::string&) {});
  });
  EXPECT_EQ(loop.run(), 0);
  second.join();
  ASSERT_TRUE(second_role);
  EXPECT_EQ(*second_role, InstanceRole::Secondary);
  EXPECT_EQ(got_args, (std::vector<std::string>{"mirval", "--goto", "https://a.example/x y"}));
  EXPECT_EQ(got_cwd, "/work");
  // The socket is only the user's.
  struct stat st {};
  ASSERT_EQ(::stat((runtime + "/com.mirval.test.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, SocketLeftByAnInstanceThatDiedIsReplaced) {
  // A socket nobody listens on, as a crashed instance leaves it.
  const std::string path = runtime + "/com.mirval.test.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  GtkEventLoop loop;
  auto first = make_gtk_single_instance(identity, loop);
  auto role = first->acquire({"mirval"}, "/", [](const auto&, const std::string&) {});
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, InstanceRole::Primary);
}

// A running instance that is still putting its socket in place (or whose queue is full) is
// waited for; the later launch neither gives up at once nor becomes a second instance.
TEST_F(SingleInstanceTest, LaterLaunchWaitsForTheSocketOfTheRunningInstance) {
  const int lock = hold_lock();
  ASSERT_GE(lock, 0);
  OpenWatch attempts(runtime, SETUP_LOCK);
  ASSERT_TRUE(attempts.watching());
  Result<InstanceRole> role = Error("not run");
  auto later = launch_later(role, {"mirval", "--goto", "x"});
  // The socket appears once the later launch has looked for it in vain, and answers.
  const bool tried_again = attempts.wait_for_opens(2);
  EXPECT_TRUE(tried_again) << "the later launch never tried a second time";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path().c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  // A launch that gave up never connects; the wait ends instead of hanging.
  timeval patience{20, 0};
  ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  char length[4];
  ASSERT_EQ(::recv(peer, length, 4, MSG_WAITALL), 4);
  ASSERT_EQ(::send(peer, "1", 1, MSG_NOSIGNAL), 1);
  later.join();
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, InstanceRole::Secondary);
  ::close(peer);
  ::close(listener);
  ::close(lock);
}

// Only a free lock makes a running instance: once the holder has ended, a launch that was
// waiting for it takes its place.
TEST_F(SingleInstanceTest, LaterLaunchTakesOverWhenTheHolderEndsWhileItWaits) {
  const int lock = hold_lock();
  ASSERT_GE(lock, 0);
  OpenWatch attempts(runtime, SETUP_LOCK);
  ASSERT_TRUE(attempts.watching());
  Result<InstanceRole> role = Error("not run");
  auto later = launch_later(role, {"mirval"});
  // The holder ends once the later launch has found it alive and waits.
  const bool tried_again = attempts.wait_for_opens(2);
  EXPECT_TRUE(tried_again) << "the later launch never tried a second time";
  ::close(lock);
  later.join();
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, InstanceRole::Primary);
}

// A holder that never answers: the later launch gives up with a reason, never as a primary.
TEST_F(SingleInstanceTest, LaterLaunchGivesUpOnAHolderThatNeverAnswers) {
  const int lock = hold_lock();
  ASSERT_GE(lock, 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path().c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  Result<InstanceRole> role = InstanceRole::Primary;
  launch_later(role, {"mirval"}).join();
  ASSERT_FALSE(role);
  EXPECT_NE(role.error().message.find("already running"), std::string::npos)
      << role.error().message;
  ::close(listener);
  ::close(lock);
}

// A connection that never delivers a message is closed after its deadline; past the cap, new
// ones are closed on arrival; and a real hand-over still gets through.
TEST_F(SingleInstanceTest, SilentConnectionsAreClosedAndDoNotBlockTheHandOver) {
  GtkEventLoop loop;
  std::vector<std::string> got;
  auto first = make_gtk_single_instance(identity, loop);
  ASSERT_TRUE(first->acquire({"mirval"}, "/", [&](const auto& args, const std::string&) {
    got = args;
    loop.exit(0);
  }));
  const std::size_t extra = 10;
  std::vector<int> silent;
  std::atomic<std::size_t> closed_at_once{0};
  Result<InstanceRole> role = Error("not run");
  std::thread clients([&] {
    for (std::size_t i = 0; i < MAX_CONNECTIONS + extra; ++i) {
      int fd = connect_to(socket_path());
      if (fd >= 0) silent.push_back(fd);
    }
    // Those past the cap see their end well before any deadline passes: waited for during
    // half a deadline at most.
    closed_at_once =
        wait_for_closes(silent, extra, std::chrono::seconds(CONNECTION_DEADLINE_S) / 2);
    GtkEventLoop own;
    GtkIdentity other;
    other.app_id = identity.app_id;
    role = make_gtk_single_instance(other, own)
               ->acquire({"mirval", "later"}, "/", [](const auto&, const auto&) {});
  });
  EXPECT_EQ(loop.run(), 0);
  clients.join();
  EXPECT_EQ(silent.size(), MAX_CONNECTIONS + extra);
  EXPECT_EQ(closed_at_once.load(), extra);
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, InstanceRole::Secondary);
  EXPECT_EQ(got, (std::vector<std::string>{"mirval", "later"}));
  // By now every silent one was closed by its deadline.
  std::size_t open = 0;
  for (int fd : silent) open += closed_by_peer(fd, 0) ? 0 : 1;
  EXPECT_EQ(open, 0u);
  for (int fd : silent) ::close(fd);
}

// With no descriptor left, a pending connection cannot be taken: the listener rests instead of
// spinning on it, and takes it once descriptors are free again.
TEST_F(SingleInstanceTest, FailedAcceptBacksOffInsteadOfSpinning) {
  GtkEventLoop loop;
  std::vector<std::string> got;
  auto first = make_gtk_single_instance(identity, loop);
  ASSERT_TRUE(first->acquire({"mirval"}, "/", [&](const auto& args, const std::string&) {
    got = args;
    loop.exit(0);
  }));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // A hand-over waiting in the queue while the process has no descriptor to spare; its launch
  // confirms once it is answered.
  const std::string message = encode_hand_over({"mirval", "queued"}, "/");
  int pending = connect_to(socket_path());
  ASSERT_GE(pending, 0);
  ASSERT_EQ(::send(pending, message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  std::thread confirmer([pending] {
    char ack = 0;
    if (::recv(pending, &ack, 1, 0) == 1) (void)::send(pending, &ack, 1, MSG_NOSIGNAL);
  });
  int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(probe);
  ::close(probe);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Halfway, the UI thread's time so far is taken and the descriptors are given back.
  struct Check {
    rlimit saved;
    double before = 0;
    double spent = -1;
  } check{saved, ui_thread_cpu_seconds()};
  g_timeout_add(
      1500,
      [](gpointer data) noexcept -> gboolean {
        auto* c = static_cast<Check*>(data);
        c->spent = ui_thread_cpu_seconds() - c->before;
        ::setrlimit(RLIMIT_NOFILE, &c->saved);
        return G_SOURCE_REMOVE;
      },
      &check);
  EXPECT_EQ(loop.run(), 0);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_GE(check.spent, 0.0);
  EXPECT_LT(check.spent, 0.5) << "the UI thread was busy for " << check.spent << " s of 1.5 s";
  // Descriptors free again, the waiting hand-over was taken.
  EXPECT_EQ(got, (std::vector<std::string>{"mirval", "queued"}));
  confirmer.join();
  ::close(pending);
}

// A later launch that gave up while the running instance was busy (its UI thread held) is not
// carried out once the instance gets to its message; one that is still there and confirms is.
// Some give up before the answer, one after reading it without confirming.
TEST_F(SingleInstanceTest, HandOverOfALaunchThatGaveUpIsDropped) {
  GtkEventLoop loop;
  std::vector<std::vector<std::string>> got;
  auto first = make_gtk_single_instance(identity, loop);
  ASSERT_TRUE(first->acquire({"mirval"}, "/", [&](const auto& args, const std::string&) {
    got.push_back(args);
    if (args.back() == "waited") loop.exit(0);
  }));
  // The loop does not run yet: these launches find the instance busy and leave.
  for (const char* gone : {"gone-1", "gone-2"}) {
    const std::string message = encode_hand_over({"mirval", gone}, "/");
    int fd = connect_to(socket_path());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    ::close(fd);
  }
  const std::string unconfirmed = encode_hand_over({"mirval", "read-the-answer"}, "/");
  int reader = connect_to(socket_path());
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::send(reader, unconfirmed.data(), unconfirmed.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(unconfirmed.size()));
  std::thread leaves([reader] {
    char ack = 0;
    (void)::recv(reader, &ack, 1, 0);
    ::close(reader);
  });
  Result<InstanceRole> role = Error("not run");
  auto waiting = launch_later(role, {"mirval", "waited"});
  EXPECT_EQ(loop.run(), 0);
  waiting.join();
  leaves.join();
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, InstanceRole::Secondary);
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"mirval", "waited"}}));
}

// A deep instance folder (a long home's cache folder): a socket path that fits the address is
// bound where it is, even when a name of the path's length plus a suffix would not; one that
// cannot fit is kept in a short private folder that later launches find through the instance
// folder. Either way the program starts and later launches hand over.
class DeepInstanceFolder : public SingleInstanceTest,
                           public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DeepInstanceFolder, StartsAndHandsOver) {
  const std::size_t length = GetParam();
  const std::string tail = "/com.mirval.test.sock";
  ASSERT_GT(length, runtime.size() + tail.size() + 1);
  const std::string deep = runtime + "/" + std::string(length - runtime.size() - tail.size() - 1, 'h');
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  ASSERT_EQ((deep + tail).size(), length);
  runtime = deep;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  GtkEventLoop loop;
  std::vector<std::string> got;
  {
    auto first = make_gtk_single_instance(identity, loop);
    auto role = first->acquire({"mirval"}, "/", [&](const auto& args, const std::string&) {
      got = args;
      loop.exit(0);
    });
    ASSERT_TRUE(role) << role.error().message;
    EXPECT_EQ(*role, InstanceRole::Primary);
    Result<InstanceRole> second = Error("not run");
    std::thread later = launch_later(second, {"mirval", "mirval://chat/1"});
    EXPECT_EQ(loop.run(), 0);
    later.join();
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second, InstanceRole::Secondary);
    EXPECT_EQ(got, (std::vector<std::string>{"mirval", "mirval://chat/1"}));
    EXPECT_EQ(path_exists(socket_path()), length < sizeof(sockaddr_un::sun_path));
  }
  // What the instance made outside its folder goes with it.
  EXPECT_FALSE(path_exists(runtime + "/com.mirval.test.sock-at"));
}

INSTANTIATE_TEST_SUITE_P(SocketPathLengths, DeepInstanceFolder,
                         ::testing::Values(std::size_t{104}, std::size_t{107}, std::size_t{160}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(InstanceDir, RuntimeDirOfTheUserIsUsed) {
  const std::string runtime = temp_dir(0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(*instance_dir("com.mirval.test", temp_dir(0755)), runtime);
}

TEST(InstanceDir, UnsafeRuntimeDirFallsBackToAPrivateFolder) {
  const std::string tmp = temp_dir(0755);
  for (const char* runtime : {"", "relative/dir", "/nonexistent-dir"}) {
    SCOPED_TRACE(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    auto dir = instance_dir("com.mirval.test", tmp);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, tmp + "/com.mirval.test-" + std::to_string(::getuid()));
  }
  ::setenv("XDG_RUNTIME_DIR", temp_dir(0755).c_str(), 1);
  auto dir = instance_dir("com.mirval.test", tmp);
  ASSERT_TRUE(dir);
  struct stat st {};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceDir, FallbackFolderThatIsNotPrivateIsRefused) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string name = "com.mirval.test-" + std::to_string(::getuid());
  {
    // Another user may have made it first, or left it open.
    const std::string tmp = temp_dir(0755);
    ASSERT_EQ(::mkdir((tmp + "/" + name).c_str(), 0755), 0);
    ::chmod((tmp + "/" + name).c_str(), 0755);
    EXPECT_FALSE(instance_dir("com.mirval.test", tmp));
  }
  {
    // A link pointing somewhere else.
    const std::string tmp = temp_dir(0755);
    ASSERT_EQ(::symlink(temp_dir(0700).c_str(), (tmp + "/" + name).c_str()), 0);
    EXPECT_FALSE(instance_dir("com.mirval.test", tmp));
  }
}

// A temporary folder's instance folder that another user made first does not switch single
// instance off: the user's own cache folder takes its place.
TEST(InstanceDir, RefusedTemporaryFolderFallsBackToTheUsersCacheFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string tmp = temp_dir(0755);
  const std::string planted = tmp + "/com.mirval.test-" + std::to_string(::getuid());
  ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
  ::chmod(planted.c_str(), 0777);
  const std::string cache = temp_dir(0700) + "/cache";
  auto dir = choose_instance_dir("com.mirval.test", tmp, cache);
  ASSERT_TRUE(dir) << dir.error().message;
  EXPECT_EQ(*dir, cache + "/com.mirval.test-instance");
  struct stat st {};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A usable temporary folder stays the place.
  const std::string clean = temp_dir(0755);
  EXPECT_EQ(*choose_instance_dir("com.mirval.test", clean, cache),
            clean + "/com.mirval.test-" + std::to_string(::getuid()));
  // When the fallback is no good either, the launch is refused with a reason.
  const std::string bad_cache = temp_dir(0700);
  ASSERT_EQ(::mkdir((bad_cache + "/com.mirval.test-instance").c_str(), 0755), 0);
  ::chmod((bad_cache + "/com.mirval.test-instance").c_str(), 0755);
  EXPECT_FALSE(choose_instance_dir("com.mirval.test", tmp, bad_cache));
}

TEST(HandOver, RoundTripsAndRejectsOtherShapes) {
  const std::string encoded = encode_hand_over({"mirval", "mirval://x", "\xE2\x80\xA8"}, "/w");
  ASSERT_GE(encoded.size(), 4u);
  const std::size_t length = (std::size_t(static_cast<unsigned char>(encoded[0])) << 24) |
                             (std::size_t(static_cast<unsigned char>(encoded[1])) << 16) |
                             (std::size_t(static_cast<unsigned char>(encoded[2])) << 8) |
                             std::size_t(static_cast<unsigned char>(encoded[3]));
  EXPECT_EQ(length, encoded.size() - 4);
  auto decoded = decode_hand_over(std::string_view(encoded).substr(4));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"mirval", "mirval://x", "\xE2\x80\xA8"}));
  EXPECT_EQ(decoded->cwd, "/w");

  // Well formed but for a member nested far too deeply, within the size a message may have.
  const std::string deep =
      R"({"args":[],"cwd":"/","x":)" + std::string(400'000, '[') + std::string(400'000, ']') + "}";
  ASSERT_LE(deep.size(), MAX_HAND_OVER);
  for (const std::string& bad :
       {std::string("[]"), std::string("{\"args\":[1],\"cwd\":\"/\"}"),
        std::string("{\"args\":[]}"), std::string("{\"args\":\"x\",\"cwd\":\"/\"}"),
        std::string("not json"), deep}) {
    SCOPED_TRACE(bad.substr(0, 40));
    EXPECT_FALSE(decode_hand_over(bad));
  }
}

}  // namespace
}  // namespace mirval::platform::gtk

namespace mirval::platform::gtk {
namespace {

struct TokenCase {
  const char* name;
  // The "activation_token" member as JSON text; empty for none.
  std::string member;
  std::optional<std::string> want;
};

class HandOverToken : public ::testing::TestWithParam<TokenCase> {};

// The token comes from another process and goes on to the compositor: only what could be a
// desktop's token is kept, and a bad one costs only itself, never the hand-over.
TEST_P(HandOverToken, IsKeptOnlyWhenItCouldBeADesktopsToken) {
  const TokenCase& c = GetParam();
  std::string body = R"({"args":["mirval","--goto","x"],"cwd":"/w")";
  if (!c.member.empty()) body += R"(,"activation_token":)" + c.member;
  body += "}";
  auto decoded = decode_hand_over(body);
  ASSERT_TRUE(decoded) << body.substr(0, 80);
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"mirval", "--goto", "x"}));
  EXPECT_EQ(decoded->cwd, "/w");
  EXPECT_EQ(decoded->activation_token, c.want);
}

const std::string LONGEST(MAX_ACTIVATION_TOKEN, 'a');

INSTANTIATE_TEST_SUITE_P(
    HandOver, HandOverToken,
    ::testing::Values(TokenCase{"None", "", std::nullopt},
                      TokenCase{"Uuid", R"("c8a3e6f0-3f2b-4b8e-9a51-7d2f0c1e4b6a")",
                                "c8a3e6f0-3f2b-4b8e-9a51-7d2f0c1e4b6a"},
                      TokenCase{"StartupId", R"("gnome-shell/MIRVAL/2412-0-pc_TIME4242")",
                                "gnome-shell/MIRVAL/2412-0-pc_TIME4242"},
                      TokenCase{"Longest", "\"" + LONGEST + "\"", LONGEST},
                      TokenCase{"Oversized", "\"" + LONGEST + "a\"", std::nullopt},
                      TokenCase{"Huge", "\"" + std::string(600'000, 'a') + "\"", std::nullopt},
                      TokenCase{"Empty", R"("")", std::nullopt},
                      TokenCase{"Space", R"("a b")", std::nullopt},
                      TokenCase{"LineBreak", R"("a\nWAYLAND_DISPLAY=x")", std::nullopt},
                      TokenCase{"Nul", R"("a\u0000b")", std::nullopt},
                      TokenCase{"NotAscii", R"("tok\u00e9n")", std::nullopt},
                      TokenCase{"Number", "42", std::nullopt},
                      TokenCase{"Object", R"({"t":"a"})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandOver, CarriesTheTokenAndLeavesItOutWithoutOne) {
  for (const std::optional<std::string>& token :
       {std::optional<std::string>(), std::optional<std::string>("kwin-1234")}) {
    const std::string encoded = encode_hand_over({"mirval"}, "/", token);
    // An instance that knows no token still reads the message as before.
    EXPECT_EQ(encoded.find("activation_token") != std::string::npos, token.has_value());
    auto decoded = decode_hand_over(std::string_view(encoded).substr(4));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->activation_token, token);
  }
}

struct TimeCase {
  const char* name;
  const char* token;
  std::optional<std::uint32_t> want;
};

class StartupIdTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(StartupIdTime, IsTheNumberAfterTheLastTimeMark) {
  EXPECT_EQ(startup_id_time(GetParam().token), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    StartupId, StartupIdTime,
    ::testing::Values(TimeCase{"Launcher", "xfce4-panel/|usr|bin|mirval/1-2-pc_TIME4242", 4242},
                      TimeCase{"OnlyTime", "_TIME17", 17},
                      TimeCase{"LastMarkCounts", "a_TIME1_TIME77", 77},
                      TimeCase{"Largest", "x_TIME4294967295", 4294967295u},
                      TimeCase{"PastThirtyTwoBits", "x_TIME4294967296", std::nullopt},
                      TimeCase{"Zero", "x_TIME0", std::nullopt},
                      TimeCase{"NoDigits", "x_TIME", std::nullopt},
                      TimeCase{"TrailingText", "x_TIME12a", std::nullopt},
                      TimeCase{"WaylandToken", "c8a3e6f0-3f2b-4b8e", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::platform::gtk
