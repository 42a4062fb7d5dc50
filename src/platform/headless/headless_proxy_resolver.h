#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/recorder.h"
#include "platform/proxy_resolver.h"

namespace mirval::platform::headless {

// Answers every lookup with the proxies a test set (DIRECT_PROXY at first) and records each as
// "proxy.proxies_for <url>"; that operation can be made to fail.
class HeadlessProxyResolver final : public ProxyResolver {
 public:
  explicit HeadlessProxyResolver(Recorder& recorder) : m_recorder(recorder) {}
  Result<std::vector<std::string>> proxies_for(const std::string& url) override;

  void set_proxies(std::vector<std::string> proxies);

 private:
  Recorder& m_recorder;
  std::mutex m_mutex;
  std::vector<std::string> m_proxies{DIRECT_PROXY};
};

}  // namespace mirval::platform::headless
