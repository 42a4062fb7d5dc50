#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "config/permissions.h"
#include "config/service_config.h"

namespace mirval {

class App;

// The service addresses in force for this run, with what the program derives from them once:
// the grant rules of the page bridge and the web-app origin's host. Read once, never changed.
struct ServiceAddresses {
  config::ServiceConfig config;
  config::AccessRules access;
  // The web-app origin's host, as the URL parser writes it.
  std::string web_host;

  // Fails when the addresses cannot give grant rules (an origin that does not parse).
  static Result<std::shared_ptr<ServiceAddresses>> create(config::ServiceConfig config);
};

// Reads the addresses from the environment (the MIRVAL_* overrides over the compiled-in ones)
// and registers them with the application, unless they are registered already. An override that
// is not acceptable fails with a text naming the variable. UI thread, at start-up.
Result<void> register_service_addresses(App& app);

// The registered addresses. Any thread, after start-up registered them.
const ServiceAddresses& service_addresses(App& app);
const config::ServiceConfig& service_config(App& app);

}  // namespace mirval
