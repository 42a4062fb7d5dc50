#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace mirval::platform {

// The proxy that stands for none, as the desktop's resolver names it.
inline constexpr const char* DIRECT_PROXY = "direct://";

// The desktop's proxy settings, the same the web views follow: which proxies a connection to a
// URL goes through, as URLs ("http://proxy:3128", "socks5://proxy:1080", DIRECT_PROXY for none),
// the one to try first first. An error when the settings could not be read in time. Blocks: call
// it from the pool, never from the UI thread. Any number of threads at once.
class ProxyResolver {
 public:
  virtual ~ProxyResolver() = default;
  virtual Result<std::vector<std::string>> proxies_for(const std::string& url) = 0;
};

}  // namespace mirval::platform
