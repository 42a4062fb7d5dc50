/*
 * The first instance to acquire on a bus becomes primary and stores its handler and loop. Each
 * later one posts its arguments and working directory to that loop and reports itself secondary.
 */
#include "platform/headless/headless_single_instance.h"

namespace mirval::platform::headless {

Result<InstanceRole> HeadlessSingleInstance::acquire(const std::vector<std::string>& args,
                                                     const std::string& cwd, Handler handler) {
  TRY(m_recorder.call("single_instance.acquire"));
  std::lock_guard lock(m_bus->mutex);
  if (m_bus->primary) {
    auto primary = m_bus->primary;
    // The handler is copied so it runs later on the primary's loop, outside the bus lock.
    m_bus->primary_loop->post([primary, args, cwd] { primary(args, cwd); });
    return InstanceRole::Secondary;
  }
  m_bus->primary = std::move(handler);
  m_bus->primary_loop = &m_loop;
  return InstanceRole::Primary;
}

}  // namespace mirval::platform::headless
