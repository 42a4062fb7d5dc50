/*
 * Lookups use the url only for recording. A recorder failure ends the lookup before the stored
 * list is copied out.
 */
#include "platform/headless/headless_proxy_resolver.h"

#include <utility>

namespace mirval::platform::headless {

Result<std::vector<std::string>> HeadlessProxyResolver::proxies_for(const std::string& url) {
  TRY(m_recorder.call("proxy.proxies_for", url));
  std::lock_guard lock(m_mutex);
  return m_proxies;
}

void HeadlessProxyResolver::set_proxies(std::vector<std::string> proxies) {
  std::lock_guard lock(m_mutex);
  m_proxies = std::move(proxies);
}

}  // namespace mirval::platform::headless
