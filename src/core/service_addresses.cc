/*
 * Builds the service address record from the service configuration and registers it once as
 * application state, where the two accessors read it.
 */
#include "core/service_addresses.h"

#include "common/url.h"
#include "core/app.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"

namespace mirval {

// The access rules and the web origin are both checked before anything is stored, so a bad rule or
// origin fails creation and no record is returned.
Result<std::shared_ptr<ServiceAddresses>> ServiceAddresses::create(config::ServiceConfig config) {
  auto access = TRY(config::make_access_rules(config));
  auto web = TRY(parse_url(config.web_origin));
  auto made = std::make_shared<ServiceAddresses>();
  made->config = std::move(config);
  made->access = std::move(access);
  made->web_host = web.hostname();
  return made;
}

Result<void> register_service_addresses(App& app) {
  platform::assert_ui_thread();
  // A second registration does nothing and keeps the first record.
  if (app.try_state<ServiceAddresses>()) return {};
  auto config = TRY(config::read_service_config(*app.platform().environment));
  app.manage(TRY(ServiceAddresses::create(std::move(config))));
  return {};
}

const ServiceAddresses& service_addresses(App& app) {
  // The record lives as long as the application handle, which every caller holds.
  return *app.state<ServiceAddresses>();
}

const config::ServiceConfig& service_config(App& app) { return service_addresses(app).config; }

}  // namespace mirval
