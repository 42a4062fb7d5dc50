/*
 * Looks up variables with test overrides ahead of the process environment, and names the computer
 * from COMPUTERNAME or the host name.
 */
#include "platform/headless/headless_environment.h"

#include <unistd.h>
#include <cstdlib>

namespace mirval::platform::headless {

std::optional<std::string> HeadlessEnvironment::get(std::string_view name) {
  {
    std::lock_guard lock(m_mutex);
    auto it = m_overrides.find(name);
    // An override set to none hides the process variable: the lookup returns none without reading
    // the environment.
    if (it != m_overrides.end()) return it->second;
  }
  if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
  return std::nullopt;
}

std::string HeadlessEnvironment::computer_name() {
  if (auto v = get("COMPUTERNAME"); v && !v->empty()) return *v;
  // Zeroed and given one byte less than its size, so the name stays terminated even if gethostname
  // cuts it short.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}

void HeadlessEnvironment::set(std::string name, std::optional<std::string> value) {
  std::lock_guard lock(m_mutex);
  m_overrides[std::move(name)] = std::move(value);
}

}  // namespace mirval::platform::headless
