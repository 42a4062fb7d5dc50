#include "config/service_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/text.h"
#include "common/url.h"
#include "platform/minisign.h"

namespace mirval::config {
namespace {

EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ServiceConfig, CompiledAddressesLiveOnTheReservedDomain) {
  auto config = read_service_config(env_of({}));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->web_origin, "https://app.mirval.example");
  EXPECT_EQ(config->service_domain, "mirval.example");
  EXPECT_EQ(config->signin_origin, "https://auth.mirval.example");
  EXPECT_EQ(config->help_origin, "https://help.mirval.example");
  EXPECT_EQ(config->website, "https://mirval.example");
  EXPECT_FALSE(config->extra_ca_file);
  EXPECT_TRUE(platform::parse_minisign_key(config->update_key));
  EXPECT_EQ(config->sign_in_hosts.size(), 7u);
  EXPECT_EQ(config->payment_hosts.size(), 5u);
  // Outside providers must not count as the service's own subdomains.
  for (const auto* list : {&config->sign_in_hosts, &config->payment_hosts}) {
    for (const std::string& host : *list) {
      SCOPED_TRACE(host);
      EXPECT_TRUE(ends_with(host, ".example"));
      EXPECT_FALSE(ends_with(host, ".mirval.example"));
    }
  }
}

TEST(ServiceConfig, LocalOriginIsDistinctFromEveryServiceAddress) {
  EXPECT_EQ(local_page_url("index.html"), "mirval-local://app.mirval-local.invalid/index.html");
  auto url = parse_url(local_page_url("settings.html"));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), LOCAL_SCHEME);
  EXPECT_EQ(url->hostname(), LOCAL_HOST);
  ServiceConfig config = compiled_service_config();
  for (const std::string& address :
       {config.web_origin, config.signin_origin, config.help_origin, config.website}) {
    EXPECT_EQ(address.find(LOCAL_HOST), std::string::npos) << address;
  }
}

TEST(ServiceConfig, OverridesAreNormalized) {
  auto config = read_service_config(env_of({
      {"MIRVAL_WEB_ORIGIN", "https://APP.mirval.localhost:8443/"},
      {"MIRVAL_SERVICE_DOMAIN", "Mirval.Localhost"},
      {"MIRVAL_SIGNIN_ORIGIN", "https://auth.mirval.localhost:443"},
      {"MIRVAL_HELP_ORIGIN", "https://help.mirval.localhost:8443"},
      {"MIRVAL_EXTRA_CA", "/tmp/ca.pem"},
      {"MIRVAL_UPDATE_KEY", "RWQBAgMEBQYHCAkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJ"},
  }));
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->web_origin, "https://app.mirval.localhost:8443");
  EXPECT_EQ(config->service_domain, "mirval.localhost");
  EXPECT_EQ(config->website, "https://mirval.localhost");
  EXPECT_EQ(config->signin_origin, "https://auth.mirval.localhost");
  EXPECT_EQ(config->help_origin, "https://help.mirval.localhost:8443");
  EXPECT_EQ(config->extra_ca_file, "/tmp/ca.pem");
  EXPECT_EQ(config->update_key, "RWQBAgMEBQYHCAkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJ");
}

TEST(ServiceConfig, EmptyVariablesCountAsUnset) {
  auto config = read_service_config(
      env_of({{"MIRVAL_WEB_ORIGIN", ""}, {"MIRVAL_SERVICE_DOMAIN", ""}, {"MIRVAL_EXTRA_CA", ""}}));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->web_origin, "https://app.mirval.example");
  EXPECT_EQ(config->service_domain, "mirval.example");
  EXPECT_FALSE(config->extra_ca_file);
}

TEST(ServiceConfig, RejectsOverridesThatAreNotOrigins) {
  struct Case {
    const char* variable;
    const char* value;
    const char* want;
  };
  const Case cases[] = {
      {"MIRVAL_WEB_ORIGIN", "http://app.mirval.localhost",
       "MIRVAL_WEB_ORIGIN is not an https origin: http://app.mirval.localhost"},
      {"MIRVAL_WEB_ORIGIN", "https://app.mirval.localhost/chat",
       "MIRVAL_WEB_ORIGIN is not an https origin: https://app.mirval.localhost/chat"},
      {"MIRVAL_WEB_ORIGIN", "https://u:p@app.mirval.localhost",
       "MIRVAL_WEB_ORIGIN is not an https origin: https://u:p@app.mirval.localhost"},
      {"MIRVAL_WEB_ORIGIN", "https://127.0.0.1:8443",
       "MIRVAL_WEB_ORIGIN is not an https origin: https://127.0.0.1:8443"},
      {"MIRVAL_WEB_ORIGIN", "app.mirval.localhost",
       "MIRVAL_WEB_ORIGIN is not an https origin: app.mirval.localhost"},
      {"MIRVAL_SIGNIN_ORIGIN", "https://auth.mirval.localhost/?x",
       "MIRVAL_SIGNIN_ORIGIN is not an https origin: https://auth.mirval.localhost/?x"},
      {"MIRVAL_HELP_ORIGIN", "ftp://help.mirval.localhost",
       "MIRVAL_HELP_ORIGIN is not an https origin: ftp://help.mirval.localhost"},
      {"MIRVAL_SERVICE_DOMAIN", "mirval.localhost:8443",
       "MIRVAL_SERVICE_DOMAIN is not a domain: mirval.localhost:8443"},
      {"MIRVAL_SERVICE_DOMAIN", "mirval.localhost/x",
       "MIRVAL_SERVICE_DOMAIN is not a domain: mirval.localhost/x"},
      {"MIRVAL_SERVICE_DOMAIN", "user@mirval.localhost",
       "MIRVAL_SERVICE_DOMAIN is not a domain: user@mirval.localhost"},
      {"MIRVAL_SERVICE_DOMAIN", ".mirval.localhost",
       "MIRVAL_SERVICE_DOMAIN is not a domain: .mirval.localhost"},
      {"MIRVAL_SERVICE_DOMAIN", "127.0.0.1", "MIRVAL_SERVICE_DOMAIN is not a domain: 127.0.0.1"},
      // A key the build does not know how to check would turn every update into a failure.
      {"MIRVAL_UPDATE_KEY", "untrusted comment: minisign public key",
       "MIRVAL_UPDATE_KEY is not a minisign public key: untrusted comment: minisign public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    auto config = read_service_config(env_of({{c.variable, c.value}}));
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message, c.want);
  }
}

}  // namespace
}  // namespace mirval::config
