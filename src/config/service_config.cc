/*
 * Produces the service's addresses: the compiled-in defaults on a reserved domain, then any
 * environment overrides. Each override is validated and normalized by parsing it as a URL. The
 * first invalid override makes the read fail with an error naming the variable.
 */
#include "config/service_config.h"

#include "common/url.h"
#include "platform/environment.h"
#include "platform/minisign.h"

namespace mirval::config {

namespace {

constexpr std::string_view COMPILED_DOMAIN = "mirval.example";

// An https origin: scheme, domain host and optional port, and nothing else ("/" as the path).
Result<std::string> https_origin(std::string_view variable, std::string_view value) {
  auto url = parse_url(value);
  auto fail = [&] {
    return Error(std::string(variable) + " is not an https origin: " + std::string(value));
  };
  if (!url) return fail();
  bool bare = url->pathname() == "/" && !url->query() && !url->fragment();
  if (url->scheme() != "https" || url->host_kind() != HostKind::Domain ||
      url->includes_credentials() || !bare) {
    return fail();
  }
  return url->origin();
}

// Wraps the value as the host of an https URL; "a.example:8443" fails on its port and
// "a.example/x" on its path.
Result<std::string> plain_domain(std::string_view variable, std::string_view value) {
  auto fail = [&] {
    return Error(std::string(variable) + " is not a domain: " + std::string(value));
  };
  // A domain reads back as itself once it is the host of an https URL; anything carrying a
  // port, a path, credentials or another host form does not.
  auto url = parse_url("https://" + std::string(value) + "/");
  if (!url || url->host_kind() != HostKind::Domain || url->port_number() ||
      url->includes_credentials() || url->pathname() != "/" || url->query() || url->fragment())
    return fail();
  std::string host = url->hostname();
  // Empty hosts and hosts with a leading or trailing dot are refused as well.
  if (host.empty() || host.front() == '.' || host.back() == '.') return fail();
  return host;
}

// An empty value is treated the same as an unset variable.
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string local_page_url(std::string_view page) {
  std::string url(LOCAL_ORIGIN);
  url += '/';
  url += page;
  return url;
}

// The fixed addresses used when no environment variable overrides them.
ServiceConfig compiled_service_config() {
  ServiceConfig config;
  config.web_origin = "https://app.mirval.example";
  config.service_domain = std::string(COMPILED_DOMAIN);
  config.signin_origin = "https://auth.mirval.example";
  config.help_origin = "https://help.mirval.example";
  config.website = "https://mirval.example";
  config.package_repository = "https://packages.mirval.example/debian";
  // The outside providers' hosts stand in on other reserved .example names: under the service's
  // domain they would count as the product's own pages.
  config.sign_in_hosts = {
      "accounts.google.example",       "accounts.youtube.example", "appleid.apple.example",
      "login.microsoftonline.example", "login.live.example",       "login.microsoft.example",
      "account.live.example",
  };
  config.update_key = "RWS1t4BD7hYImZz8RELin9imPQXJl4APpQnbeN0lIyILeNaAmIVQni0/";
  config.payment_hosts = {
      "checkout.stripe.example", "billing.stripe.example", "buy.stripe.example",
      "paypal.example",          "www.paypal.example",
  };
  return config;
}

Result<ServiceConfig> read_service_config(const EnvLookup& env) {
  ServiceConfig config = compiled_service_config();
  if (auto v = non_empty(env, "MIRVAL_WEB_ORIGIN"))
    config.web_origin = TRY(https_origin("MIRVAL_WEB_ORIGIN", *v));
  if (auto v = non_empty(env, "MIRVAL_SERVICE_DOMAIN")) {
    // Overriding the domain also moves the website to it, but web_origin and the other origins
    // keep their own values.
    config.service_domain = TRY(plain_domain("MIRVAL_SERVICE_DOMAIN", *v));
    config.website = "https://" + config.service_domain;
  }
  if (auto v = non_empty(env, "MIRVAL_SIGNIN_ORIGIN"))
    config.signin_origin = TRY(https_origin("MIRVAL_SIGNIN_ORIGIN", *v));
  if (auto v = non_empty(env, "MIRVAL_HELP_ORIGIN"))
    config.help_origin = TRY(https_origin("MIRVAL_HELP_ORIGIN", *v));
  // The CA file path is stored as given, without checking that it exists.
  if (auto v = non_empty(env, "MIRVAL_EXTRA_CA")) config.extra_ca_file = *v;
  if (auto v = non_empty(env, "MIRVAL_UPDATE_KEY")) {
    // The key only has to parse as a minisign public key; the original text is what gets stored.
    if (!platform::parse_minisign_key(*v))
      return Error("MIRVAL_UPDATE_KEY is not a minisign public key: " + *v);
    config.update_key = *v;
  }
  return config;
}

Result<ServiceConfig> read_service_config(platform::Environment& env) {
  // Adapts Environment::get to EnvLookup. The lambda holds env by reference and is used only
  // during this call.
  return read_service_config([&env](std::string_view name) { return env.get(name); });
}

}  // namespace mirval::config
