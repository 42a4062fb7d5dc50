#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/local_origin.h"

namespace mirval::platform {
class Environment;
}

namespace mirval::config {

// The local origin that serves the page store: a custom scheme the web views register as
// secure, on a host distinctive enough that no service URL contains it.
// The backends register it under these names.
inline constexpr std::string_view LOCAL_SCHEME = platform::LocalOrigin::SCHEME;
inline constexpr std::string_view LOCAL_HOST = platform::LocalOrigin::HOST;
inline constexpr std::string_view LOCAL_ORIGIN = "mirval-local://app.mirval-local.invalid";
static_assert(LOCAL_ORIGIN.substr(0, LOCAL_SCHEME.size()) == LOCAL_SCHEME &&
              LOCAL_ORIGIN.substr(LOCAL_SCHEME.size() + 3) == LOCAL_HOST);

// The address of a local page: "index.html" → LOCAL_ORIGIN + "/index.html".
std::string local_page_url(std::string_view page);

// The service's addresses in force. Compiled in on the reserved mirval.example domain, since no
// service is reachable from here; development and tests override some from the environment.
struct ServiceConfig {
  // An https origin, serialized ("https://host[:port]"); base of every API path and web page.
  std::string web_origin;
  // The service's apex host; its https subdomains count as the product's pages.
  std::string service_domain;
  // Origin of the service's own sign-in pages.
  std::string signin_origin;
  std::string help_origin;
  // The public site: https on the bare service domain.
  std::string website;
  // Hosts of the outside sign-in providers: two of Google, one of Apple, four of Microsoft.
  std::vector<std::string> sign_in_hosts;
  // Stripe's checkout, billing-portal and payment-link hosts; PayPal with and without "www".
  std::vector<std::string> payment_hosts;
  // A PEM file of certificates trusted in addition to the system store.
  std::optional<std::string> extra_ca_file;
  // The minisign public key (its key line) that signs every installer the service offers.
  std::string update_key;
  // The publisher's apt repository, which the Debian package names as its update source.
  std::string package_repository;
};

// The compiled-in addresses, with no override.
ServiceConfig compiled_service_config();

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The compiled-in addresses with the overrides MIRVAL_WEB_ORIGIN, MIRVAL_SERVICE_DOMAIN,
// MIRVAL_SIGNIN_ORIGIN, MIRVAL_HELP_ORIGIN, MIRVAL_EXTRA_CA and MIRVAL_UPDATE_KEY (a minisign
// public key line) applied; an empty variable counts
// as unset. Origins are normalized as URLs; an override that is not an https origin (or, for the
// domain, not a plain domain) fails with a text naming the variable, rather than being ignored.
// Read once at start-up.
Result<ServiceConfig> read_service_config(const EnvLookup& env);
Result<ServiceConfig> read_service_config(platform::Environment& env);

}  // namespace mirval::config
