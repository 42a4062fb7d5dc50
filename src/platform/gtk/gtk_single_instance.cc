#include "platform/gtk/gtk_single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include <glib-unix.h>
#include <glib.h>

#include "common/clock.h"
#include "common/failure.h"
#include "common/file_io.h"
#include "common/json.h"
#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_identity.h"

namespace mirval::platform::gtk {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  int m_fd;
};

bool is_private_dir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

Result<uid_t> peer_uid(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return Error::from_errno(errno);
  return cred.uid;
}

bool fits_socket_address(const std::string& path) {
  return path.size() < sizeof(sockaddr_un::sun_path);
}

std::string parent_dir(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return Error("the instance socket path is too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

Result<Fd> open_lock(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Error::from_errno(errno);
  return fd;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// One connection of a later launch, read without blocking the UI thread.
class GtkSingleInstance;

struct Connection {
  GtkSingleInstance* owner = nullptr;
  Fd fd;
  std::string buffer;
  std::optional<HandOver> message;  // read and acknowledged, waiting for the confirmation
  guint source = 0;
  guint deadline = 0;
};

class GtkSingleInstance final : public SingleInstance {
 public:
  GtkSingleInstance(GtkIdentity& identity, GtkEventLoop& loop)
      : m_identity(identity), m_loop(loop) {}

  ~GtkSingleInstance() override {
    for (auto& [raw, connection] : m_connections) {
      if (connection->source) g_source_remove(connection->source);
      if (connection->deadline) g_source_remove(connection->deadline);
    }
    m_connections.clear();
    if (m_listen_source) g_source_remove(m_listen_source);
    if (m_backoff_source) g_source_remove(m_backoff_source);
    if (m_listener) ::unlink(m_socket_path.c_str());
    if (!m_short_dir.empty()) {
      ::unlink(m_socket_record.c_str());
      ::rmdir(m_short_dir.c_str());
    }
  }

  Result<InstanceRole> acquire(const std::vector<std::string>& args, const std::string& cwd,
                               Handler handler) override {
    const std::string dir =
        TRY(choose_instance_dir(m_identity.app_id, g_get_tmp_dir(), g_get_user_cache_dir()));
    const std::string base = join_path(dir, m_identity.app_id);
    m_socket_path = base + ".sock";
    m_socket_record = base + ".sock-at";
    // A folder too deep for a socket's address (a long home's cache folder) keeps only the
    // record of where the socket is; the socket itself goes to a short private folder.
    m_socket_elsewhere = !fits_socket_address(m_socket_path);
    const std::string message = encode_hand_over(args, cwd, launch_token());
    const auto deadline = m_clock.now() + Clock::Duration(HAND_OVER_LIMIT_MS);
    for (;;) {
      // Launches take turns here, so a later one only looks for the socket once the running
      // instance has finished putting it in place.
      Fd setup = TRY(open_lock(base + ".setup"));
      while (::flock(setup.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return Error::from_errno(errno);
      }
      // Only a free lock, its holder gone, makes this launch the running instance.
      Fd lock = TRY(open_lock(base + ".lock"));
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        TRY(listen_socket());
        m_lock = std::move(lock);
        m_handler = std::move(handler);
        return InstanceRole::Primary;
      }
      if (errno != EWOULDBLOCK) return Error::from_errno(errno);
      setup.reset();
      // The holder lives, so this launch is a later one: it hands over, trying again while the
      // running instance cannot take it yet (its socket not in place, its queue or its
      // connections full), and never goes on to become a second running instance. A message
      // that was sent is waited for, not sent twice.
      auto sent = try_hand_over(message, deadline);
      if (sent) return InstanceRole::Secondary;
      if (sent.error().message == FOREIGN_SOCKET) return sent.error();
      if (m_clock.now() >= deadline)
        return Error("MIRVAL is already running but did not take this start within " +
                     std::to_string(HAND_OVER_LIMIT_MS / 1000) + " s (" + sent.error().message +
                     ")");
      m_clock.sleep_for(Clock::Duration(100));
    }
  }

 private:
  Result<void> listen_socket() {
    if (m_socket_elsewhere) return listen_in_short_folder();
    // The socket is made under a name of its own and renamed into place once it listens, so
    // the path never names a socket nobody accepts on. The name is shorter than the final one:
    // a final path that fits the address is never refused for its temporary name.
    const std::string temp =
        join_path(parent_dir(m_socket_path), "." + std::to_string(::getpid()));
    ::unlink(temp.c_str());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Error::from_errno(errno);
    auto addr = TRY(socket_address(temp));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      return Error::from_errno(errno);
    ::chmod(temp.c_str(), 0600);
    if (::listen(fd.get(), 8) != 0 || ::rename(temp.c_str(), m_socket_path.c_str()) != 0) {
      int code = errno;
      ::unlink(temp.c_str());
      return Error::from_errno(code);
    }
    m_listener = std::move(fd);
    watch_listener();
    return {};
  }

  // The socket in a new private folder of the temporary folder, and its path recorded in the
  // instance folder, which later launches trust as the user's own. The record is written only
  // once the socket listens.
  Result<void> listen_in_short_folder() {
    ::unlink(m_socket_record.c_str());
    std::string temp_root = g_get_tmp_dir();
    if (!fits_socket_address(temp_root + "/mirval-XXXXXX/s")) temp_root = "/tmp";
    std::string pattern = temp_root + "/mirval-XXXXXX";
    if (!::mkdtemp(pattern.data())) return Error::from_errno(errno);
    m_short_dir = pattern;
    m_socket_path = join_path(m_short_dir, "s");
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Error::from_errno(errno);
    auto addr = TRY(socket_address(m_socket_path));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 8) != 0)
      return Error::from_errno(errno);
    TRY(write_file_atomic(m_socket_record, m_socket_path));
    m_listener = std::move(fd);
    watch_listener();
    return {};
  }

  // Where a later launch finds the running instance's socket.
  Result<std::string> socket_to_reach() const {
    if (!m_socket_elsewhere) return m_socket_path;
    auto recorded = read_file(m_socket_record);
    if (!recorded) return Error("the running instance's socket is not in place yet");
    // Only a socket in a private folder of the user's own is spoken to.
    const std::string& path = *recorded;
    if (path.empty() || path[0] != '/' || !fits_socket_address(path) ||
        !is_private_dir(parent_dir(path)))
      return Error("the record of the instance socket is not one this user made");
    return path;
  }

  void watch_listener() {
    m_listen_source = g_unix_fd_add(
        m_listener.get(), G_IO_IN,
        [](gint, GIOCondition, gpointer self) noexcept -> gboolean {
          return static_cast<GtkSingleInstance*>(self)->accept_all();
        },
        this);
  }

  // Takes every pending connection. When no descriptor is left, the pending ones stay queued
  // and the listener rests a moment, instead of being woken for them again at once.
  gboolean accept_all() {
    for (;;) {
      Fd fd(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
        back_off();
        return G_SOURCE_REMOVE;
      }
      // Only launches of the same user may hand anything over, and only so many at once.
      auto uid = peer_uid(fd.get());
      if (!uid || *uid != ::getuid()) continue;
      if (m_connections.size() >= MAX_CONNECTIONS) continue;
      auto connection = std::make_unique<Connection>();
      connection->owner = this;
      connection->fd = std::move(fd);
      Connection* raw = connection.get();
      raw->source = g_unix_fd_add(
          raw->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
          [](gint, GIOCondition, gpointer data) noexcept -> gboolean {
            auto* c = static_cast<Connection*>(data);
            if (c->owner->read_from(*c)) return G_SOURCE_CONTINUE;
            // The source ends with this return; the connection goes with it.
            c->source = 0;
            c->owner->drop(c);
            return G_SOURCE_REMOVE;
          },
          raw);
      // A connection that does not deliver its message in time is closed unread.
      raw->deadline = g_timeout_add_seconds(
          CONNECTION_DEADLINE_S,
          [](gpointer data) noexcept -> gboolean {
            auto* c = static_cast<Connection*>(data);
            c->deadline = 0;
            c->owner->drop(c);
            return G_SOURCE_REMOVE;
          },
          raw);
      m_connections.emplace(raw, std::move(connection));
    }
  }

  void back_off() {
    m_listen_source = 0;
    m_backoff_source = g_timeout_add(
        ACCEPT_BACKOFF_MS,
        [](gpointer self) noexcept -> gboolean {
          auto* instance = static_cast<GtkSingleInstance*>(self);
          instance->m_backoff_source = 0;
          instance->watch_listener();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Removes a connection's remaining sources and closes it.
  void drop(Connection* c) {
    if (c->source) g_source_remove(c->source);
    if (c->deadline) g_source_remove(c->deadline);
    m_connections.erase(c);
  }

  // Reads what arrived; false once the connection is done with. The hand-over is carried out
  // only once the later launch, told that its message arrived, confirms that it is still there
  // and ends counting on this instance: a launch that gave up while this one was busy has
  // closed its end, and its message is dropped, never acted on late.
  bool read_from(Connection& c) {
    char chunk[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) return false;
      if (c.message) {
        if (chunk[0] == HAND_OVER_ACK && m_handler) {
          Handler handler = m_handler;
          GtkEventLoop& loop = m_loop;
          m_loop.post([handler, &loop, m = std::move(*c.message)] {
            // The later launch's token raises the window this hand-over brings forward.
            lend_activation(loop, m.activation_token, [&] { handler(m.args, m.cwd); });
          });
        }
        return false;
      }
      c.buffer.append(chunk, static_cast<std::size_t>(n));
      if (c.buffer.size() > MAX_HAND_OVER + 4) return false;
      if (c.buffer.size() < 4) continue;
      const auto* b = reinterpret_cast<const unsigned char*>(c.buffer.data());
      const std::size_t length = (std::size_t(b[0]) << 24) | (std::size_t(b[1]) << 16) |
                                 (std::size_t(b[2]) << 8) | std::size_t(b[3]);
      if (length > MAX_HAND_OVER) return false;
      if (c.buffer.size() < 4 + length) continue;
      // Nothing may follow the message before it is acknowledged.
      if (c.buffer.size() > 4 + length) return false;
      auto message = decode_hand_over(std::string_view(c.buffer).substr(4, length));
      if (!message) return false;
      // Fails when the later launch has already gone.
      if (!write_all(c.fd.get(), std::string_view(&HAND_OVER_ACK, 1))) return false;
      c.message = std::move(*message);
      c.buffer.clear();
    }
  }

  // One attempt: connects, sends and waits for the answer until `deadline`.
  Result<void> try_hand_over(const std::string& message, Clock::Duration deadline) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Error::from_errno(errno);
    const auto left = std::max<std::int64_t>((deadline - m_clock.now()).count(), 1);
    timeval timeout{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    auto addr = TRY(socket_address(TRY(socket_to_reach())));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      return Error::from_errno(errno);
    // The arguments go only to an instance of the same user.
    auto uid = TRY(peer_uid(fd.get()));
    if (uid != ::getuid()) return Error(FOREIGN_SOCKET);
    TRY(write_all(fd.get(), message));
    char ack = 0;
    ssize_t n;
    do {
      n = ::recv(fd.get(), &ack, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || ack != HAND_OVER_ACK) return Error("the running instance did not answer");
    // From here on this launch ends with success, so the running instance may act.
    TRY(write_all(fd.get(), std::string_view(&HAND_OVER_ACK, 1)));
    return {};
  }

  static constexpr const char* FOREIGN_SOCKET = "the instance socket belongs to another user";

  RealClock m_clock;
  GtkIdentity& m_identity;
  GtkEventLoop& m_loop;
  std::string m_socket_path;
  std::string m_socket_record;
  bool m_socket_elsewhere = false;
  // The folder of a socket kept outside the instance folder, made by this instance.
  std::string m_short_dir;
  Fd m_lock;
  Fd m_listener;
  guint m_listen_source = 0;
  guint m_backoff_source = 0;
  std::map<Connection*, std::unique_ptr<Connection>> m_connections;
  Handler m_handler;
};

}  // namespace

Result<std::string> instance_dir(const std::string& app_id, const std::string& tmp_dir) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && runtime[0] == '/' && is_private_dir(runtime))
    return std::string(runtime);
  const std::string dir = join_path(tmp_dir, app_id + "-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
  if (!is_private_dir(dir)) return Error("the instance folder is not the user's own");
  return dir;
}

Result<std::string> choose_instance_dir(const std::string& app_id, const std::string& tmp_dir,
                                        const std::string& cache_dir) {
  auto dir = instance_dir(app_id, tmp_dir);
  if (dir) return dir;
  if (cache_dir.empty() || cache_dir[0] != '/')
    return Error("the instance folder is not the user's own, and there is no other place for it");
  ignore_failure(create_dirs(cache_dir), "the cache folder was not made");
  const std::string own = join_path(cache_dir, app_id + "-instance");
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
  if (!is_private_dir(own))
    return Error("neither instance folder is the user's own: " + join_path(tmp_dir, app_id) + "-" +
                 std::to_string(::getuid()) + ", " + own);
  return own;
}

std::string encode_hand_over(const std::vector<std::string>& args, const std::string& cwd,
                             const std::optional<std::string>& activation_token) {
  json message = json::object();
  if (activation_token) message["activation_token"] = *activation_token;
  message["args"] = args;
  message["cwd"] = cwd;
  const std::string body = dump_json(message);
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out;
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  return out + body;
}

Result<HandOver> decode_hand_over(std::string_view body) {
  auto parsed = TRY(parse_json(body));
  const char* invalid = "invalid hand-over message";
  if (!parsed.is_object() || !parsed.contains("args") || !parsed["args"].is_array() ||
      !parsed.contains("cwd") || !parsed["cwd"].is_string())
    return Error(invalid);
  HandOver out;
  for (const auto& a : parsed["args"]) {
    if (!a.is_string()) return Error(invalid);
    out.args.push_back(a.get<std::string>());
  }
  out.cwd = parsed["cwd"].get<std::string>();
  // Instances that know no token ignore the member, and launches that have none leave it out.
  if (auto token = parsed.find("activation_token"); token != parsed.end() && token->is_string())
    out.activation_token = valid_activation_token(token->get<std::string>());
  return out;
}

std::unique_ptr<SingleInstance> make_gtk_single_instance(GtkIdentity& identity,
                                                         GtkEventLoop& loop) {
  return std::make_unique<GtkSingleInstance>(identity, loop);
}

}  // namespace mirval::platform::gtk
