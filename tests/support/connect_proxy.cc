#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <future>

#include "common/number.h"

namespace mirval::testing {
namespace {

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool on_loopback(std::string_view host) {
  return host == "localhost" || host.ends_with(".localhost") || host == "127.0.0.1";
}

// Copies bytes both ways until either side ends.
void relay(int a, int b) {
  char buffer[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n))))
        return;
    }
  }
}

Result<void> bring_loopback_up() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return Error::from_errno(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP | IFF_RUNNING, ::ioctl(s, SIOCSIFFLAGS, &request) == 0);
  const int code = errno;
  ::close(s);
  if (!up) return Error::from_errno(code);
  return {};
}

}  // namespace

Result<std::unique_ptr<ConnectProxy>> ConnectProxy::start(Where where) {
  std::unique_ptr<ConnectProxy> proxy(new ConnectProxy);
  proxy->m_where = where;
  proxy->m_outer_network = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (proxy->m_outer_network < 0) return Error::from_errno(errno);
  std::promise<Result<void>> ready;
  auto started = ready.get_future();
  ConnectProxy* self = proxy.get();
  // The namespace is the acceptor thread's alone, and lives as long as it does.
  proxy->m_acceptor = std::thread([self, &ready] {
    if (self->m_where == Where::OwnNetwork) {
      if (::unshare(CLONE_NEWNET) != 0) {
        ready.set_value(Error("a network namespace cannot be made here: " +
                              Error::from_errno(errno).message));
        return;
      }
      if (auto up = bring_loopback_up(); !up) {
        ready.set_value(Error("the namespace's loopback does not come up: " + up.error().message));
        return;
      }
      self->m_network_path = "/proc/" + std::to_string(::getpid()) + "/task/" +
                             std::to_string(::syscall(SYS_gettid)) + "/ns/net";
    }
    self->m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (self->m_listener < 0 ||
        ::bind(self->m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(self->m_listener, 64) != 0 ||
        ::getsockname(self->m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ready.set_value(Error::from_errno(errno));
      return;
    }
    self->m_port = ntohs(address.sin_port);
    ready.set_value(Result<void>{});
    for (;;) {
      const int client = ::accept4(self->m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::lock_guard lock(self->m_mutex);
      if (self->m_stopping) {
        ::close(client);
        return;
      }
      self->m_clients.push_back(client);
      self->m_handlers.emplace_back([self, client] { self->serve(client); });
    }
  });
  TRY(started.get());
  return proxy;
}

ConnectProxy::~ConnectProxy() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (int client : m_clients) ::shutdown(client, SHUT_RDWR);
  }
  if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
  if (m_acceptor.joinable()) m_acceptor.join();
  for (auto& handler : m_handlers) handler.join();
  for (int client : m_clients) ::close(client);
  if (m_listener >= 0) ::close(m_listener);
  if (m_outer_network >= 0) ::close(m_outer_network);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(m_mutex);
  return m_targets;
}

void ConnectProxy::serve(int client) {
  // A thread starts in its maker's namespace: the tunnels lead out of the proxy's own.
  if (m_where == Where::OwnNetwork && ::setns(m_outer_network, CLONE_NEWNET) != 0) return;
  std::string head;
  char buffer[4096];
  std::size_t end;
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    if (head.size() > 16384) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string rest = head.substr(end + 4);
  // "CONNECT host:port HTTP/1.1"
  const std::size_t first_space = head.find(' ');
  const std::size_t second_space = head.find(' ', first_space + 1);
  if (head.compare(0, first_space, "CONNECT") != 0 || second_space == std::string::npos) {
    send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const std::string target = head.substr(first_space + 1, second_space - first_space - 1);
  {
    std::lock_guard lock(m_mutex);
    m_targets.push_back(target);
  }
  const std::size_t colon = target.rfind(':');
  const auto port = colon == std::string::npos ? std::nullopt
                                               : parse_unsigned(std::string_view(target).substr(colon + 1));
  const int status = m_status;
  if (status == 407) {
    send_all(client,
             "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
             "realm=\"office\"\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  if (status != 200 || !port || *port > 65535 || !on_loopback(target.substr(0, colon))) {
    send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(*port));
  if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (upstream >= 0) ::close(upstream);
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
      (rest.empty() || send_all(upstream, rest)))
    relay(client, upstream);
  ::close(upstream);
  // The client's socket is closed by the destructor, which may still shut it down.
  ::shutdown(client, SHUT_RDWR);
}

}  // namespace mirval::testing
