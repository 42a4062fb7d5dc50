#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace mirval::testing {

// An HTTP proxy of the test's own that speaks CONNECT only, as a proxy of an office network
// does for https. A tunnel to a host on loopback (localhost, *.localhost, 127.0.0.1) leads to
// 127.0.0.1 at the asked port; any other target is refused, so nothing leaves the machine.
class ConnectProxy {
 public:
  enum class Where {
    // Listens on the test's own loopback.
    Loopback,
    // Listens on the loopback of a network namespace it makes, which has no other road: a
    // program run there (`nsenter --net=<network_path()>`) reaches the test's loopback only
    // through the proxy.
    OwnNetwork,
  };

  // Fails where the machine does not let a namespace be made.
  static Result<std::unique_ptr<ConnectProxy>> start(Where where = Where::Loopback);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:<port>".
  std::string url() const;
  // The namespace's file, for OwnNetwork.
  std::string network_path() const { return m_network_path; }
  // The target of each CONNECT so far ("host:port"), in order.
  std::vector<std::string> targets() const;
  // The status later CONNECTs are answered with: 200 opens the tunnel (the default), 407 asks
  // for authentication, any other refuses.
  void answer_with(int status) { m_status = status; }

 private:
  ConnectProxy() = default;
  void serve(int client);

  Where m_where = Where::Loopback;
  int m_listener = -1;
  int m_outer_network = -1;
  int m_port = 0;
  std::string m_network_path;
  std::atomic<int> m_status{200};
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_targets;
  std::vector<int> m_clients;
  std::thread m_acceptor;
  std::vector<std::thread> m_handlers;
};

}  // namespace mirval::testing
