/*
 * Starts a loopback test service and writes its origin, a fixed service domain and its CA file
 * into the headless platform's environment, so the app under test addresses that service.
 */
#include "support/service_env.h"

#include <stdexcept>

namespace mirval::testing {

std::unique_ptr<test_service::TestService> start_service_for(TestApp& t,
                                                             test_service::KeepAlive keep_alive) {
  auto started = test_service::TestService::start(keep_alive);
  if (!started) throw std::runtime_error(started.error().message);
  auto service = started.release_value();
  auto& env = t.platform().headless_environment();
  env.set("MIRVAL_WEB_ORIGIN", service->origin());
  env.set("MIRVAL_SERVICE_DOMAIN", "mirval.localhost");
  env.set("MIRVAL_EXTRA_CA", service->ca_file());
  return service;
}

}  // namespace mirval::testing
