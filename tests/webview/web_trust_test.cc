/*
 * Tests which hosts count as the service's own, and how install_web_trust hands the
 * MIRVAL_EXTRA_CA file to the headless platform's web trust. The host cases use the compiled
 * config with the sign-in and help origins moved off the service domain. That lets a match on the
 * exact origin be told apart from a match on the domain suffix. The install fixture sets the
 * variable and registers the service addresses before installing. Tests then read back the
 * recorded calls and which hosts the trust covers.
 */
#include "webview/web_trust.h"

#include <gtest/gtest.h>

#include "config/service_config.h"
#include "core/service_addresses.h"
#include "platform/headless/headless_web_trust.h"
#include "support/test_app.h"

namespace mirval::webview {
namespace {

// The compiled-in addresses, with a sign-in origin and a help site off the service domain, as
// an override may give them.
config::ServiceConfig service_with_outside_origins() {
  config::ServiceConfig service = config::compiled_service_config();
  // Hosts outside mirval.example, so only an exact-origin rule can accept them.
  service.signin_origin = "https://login.mirval-auth.example";
  // The port is not part of the host check: the HelpOriginWithPort row passes the bare host and
  // expects a match.
  service.help_origin = "https://docs.mirval-help.example:8443";
  return service;
}

struct HostCase {
  const char* name;
  const char* host;
  bool want;
};

class IsServiceHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(IsServiceHost, Decides) {
  const HostCase& c = GetParam();
  // Builds a fresh config for each row; is_service_host is given the host alone, without scheme or
  // port.
  EXPECT_EQ(is_service_host(service_with_outside_origins(), c.host), c.want) << c.host;
}

// The service domain matches itself and any subdomain, but only on a label boundary. The sign-in
// and help origins match only their exact host, not their subdomains. An empty host never matches.
INSTANTIATE_TEST_SUITE_P(
    Table, IsServiceHost,
    ::testing::Values(HostCase{"WebAppHost", "app.mirval.example", true},
                      HostCase{"BareDomain", "mirval.example", true},
                      HostCase{"DeepSubdomain", "a.b.mirval.example", true},
                      HostCase{"SignInOrigin", "login.mirval-auth.example", true},
                      HostCase{"HelpOriginWithPort", "docs.mirval-help.example", true},
                      HostCase{"SubdomainOfTheSignInOrigin", "x.login.mirval-auth.example", false},
                      HostCase{"EvilPrefix", "evilmirval.example", false},
                      HostCase{"DomainThenEvil", "mirval.example.evil.com", false},
                      HostCase{"OutsideSignInProvider", "accounts.google.example", false},
                      HostCase{"ParentOfTheDomain", "example", false},
                      HostCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; });

class InstallWebTrust : public ::testing::Test {
 protected:
  // static_cast does not check the dynamic type, so this relies on the test platform's web trust
  // being the headless one.
  platform::headless::HeadlessWebTrust& trust() {
    return static_cast<platform::headless::HeadlessWebTrust&>(*t.platform().web_trust);
  }
  // std::nullopt leaves the variable without a value, which is the no-file case.
  Result<void> install(std::optional<std::string> ca_file) {
    t.platform().headless_environment().set("MIRVAL_EXTRA_CA", std::move(ca_file));
    TRY(register_service_addresses(t.app()));
    return install_web_trust(t.app());
  }

  testing::TestApp t;
};

// Exactly one web_trust call is recorded, and the extra CA is scoped to service hosts only.
TEST_F(InstallWebTrust, GivesTheFileForTheServiceHostsOnly) {
  ASSERT_TRUE(install("/tmp/extra-ca.pem"));
  EXPECT_EQ(t.platform().recorder.calls_starting("web_trust."),
            std::vector<std::string>{"web_trust.extra_cas /tmp/extra-ca.pem"});
  EXPECT_TRUE(trust().trusts_host("app.mirval.example"));
  EXPECT_TRUE(trust().trusts_host("mirval.example"));
  EXPECT_FALSE(trust().trusts_host("mirval.example.evil.com"));
  EXPECT_FALSE(trust().trusts_host("accounts.google.example"));
}

// With no file nothing is recorded, and even the service host gets no extra trust.
TEST_F(InstallWebTrust, WithoutAFileTheSystemStoreIsLeftAlone) {
  ASSERT_TRUE(install(std::nullopt));
  EXPECT_TRUE(t.platform().recorder.calls_starting("web_trust.").empty());
  EXPECT_FALSE(trust().trusts_host("app.mirval.example"));
}

TEST_F(InstallWebTrust, AFileTheWebViewsCannotUseFailsNamingTheVariable) {
  // The recorder makes the extra_cas call fail with this message; install must return it prefixed
  // with the variable's name.
  t.platform().recorder.fail("web_trust.extra_cas", "/tmp/extra-ca.pem: no certificates");
  auto installed = install("/tmp/extra-ca.pem");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "MIRVAL_EXTRA_CA: /tmp/extra-ca.pem: no certificates");
}

}  // namespace
}  // namespace mirval::webview
