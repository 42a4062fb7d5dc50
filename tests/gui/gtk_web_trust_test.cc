// The web views' extra CAs in real WebKitGTK windows, against the HTTPS test service: a server
// whose certificate chains to the extra CAs loads, one from another CA or for a host outside
// the filter is still refused, for pages and for a page's own requests alike.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/json.h"
#include "platform/platform.h"
#include "test_service/test_service.h"

namespace mirval::platform {
namespace {

using test_service::Reply;
using test_service::TestService;

// The service of every case, whose CA is the extra one; a host of its certificate outside the
// filter; and a second service with a CA of its own that nothing trusts.
constexpr const char* TRUSTED_HOST = "app.mirval.localhost";
constexpr const char* FILTERED_HOST = "other.mirval.localhost";

class GtkWebTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mirval-trust-XXXXXX";
    const std::string home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    auto made = make_gtk_platform("com.mirval.test", "MIRVAL");
    ASSERT_TRUE(made) << made.error().message;
    platform = made.release_value();
    for (auto* service : {&trusted, &untrusted}) {
      auto started = TestService::start();
      ASSERT_TRUE(started) << started.error().message;
      *service = started.release_value();
      (*service)->on("GET", "/page",
                     Reply(200, "<!doctype html><title>served</title>", "text/html"));
      (*service)->on("GET", "/probe", Reply(200, "{}"));
    }
    platform->web_view_events->on_load_failed(
        [this](const LoadFailure& failure) { failures.push_back(failure.url); });
  }

  // The extra CA is the trusted service's, for TRUSTED_HOST or, with a filter that lets every
  // host through, for any.
  void trust_the_service(bool any_host = false) {
    ASSERT_TRUE(platform->web_trust->trust_extra_cas(
        trusted->ca_file(),
        [any_host](std::string_view host) { return any_host || host == TRUSTED_HOST; }));
  }

  Result<void> open(const std::string& url) {
    WindowSpec spec;
    spec.label = "main";
    spec.url = url;
    spec.handlers.load_failures = true;
    return platform->windows->build(spec);
  }

  WebKitWebView* view() {
    GList* windows = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* w = windows; w && !found; w = w->next) {
      if (std::string_view("main") != gtk_widget_get_name(GTK_WIDGET(w->data))) continue;
      GtkWidget* box = gtk_bin_get_child(GTK_BIN(w->data));
      GList* children = gtk_container_get_children(GTK_CONTAINER(box));
      for (GList* c = children; c && !found; c = c->next) {
        if (!GTK_IS_OVERLAY(c->data)) continue;
        GtkWidget* inner = gtk_bin_get_child(GTK_BIN(c->data));
        if (WEBKIT_IS_WEB_VIEW(inner)) found = WEBKIT_WEB_VIEW(inner);
      }
      g_list_free(children);
    }
    g_list_free(windows);
    return found;
  }

  // Runs the UI thread until `done` holds, or for 30 s at most.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A timer wakes the loop, so the deadline is looked at even when nothing else happens.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
  }

  // The title of the document in the window once no load is going on.
  std::optional<std::string> settled_title() {
    WebKitWebView* v = view();
    if (!v || webkit_web_view_is_loading(v)) return std::nullopt;
    const char* title = webkit_web_view_get_title(v);
    return std::string(title ? title : "");
  }

  std::unique_ptr<Platform> platform;
  std::unique_ptr<TestService> trusted;
  std::unique_ptr<TestService> untrusted;
  std::vector<std::string> failures;
};

TEST_F(GtkWebTrustTest, PageOfTheServiceLoadsThroughTheExtraCa) {
  trust_the_service();
  const std::string url = trusted->origin(TRUSTED_HOST) + "/page";
  ASSERT_TRUE(open(url));
  ASSERT_TRUE(run_until([&] { return settled_title() == "served"; }))
      << settled_title().value_or("?");
  EXPECT_EQ(platform->windows->current_url("main"), url);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(trusted->requests_to("/page").size(), 1u);
}

enum class Extra { None, ForTheServiceHost, ForAnyHost };

struct RefusedCase {
  const char* name;
  bool other_ca;     // the server's certificate is of a CA nothing trusts
  const char* host;  // the host the window asks for
  Extra extra;       // how the extra CAs were given
};

class GtkWebTrustRefuses : public GtkWebTrustTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(GtkWebTrustRefuses, APageWhoseCertificateDoesNotVerify) {
  const RefusedCase& c = GetParam();
  if (c.extra != Extra::None) trust_the_service(c.extra == Extra::ForAnyHost);
  TestService& service = c.other_ca ? *untrusted : *trusted;
  const std::string url = service.origin(c.host) + "/page";
  ASSERT_TRUE(open(url));
  ASSERT_TRUE(run_until([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, std::vector<std::string>{url});
  // The handshake failed: no request ever reached the server.
  EXPECT_TRUE(service.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GtkWebTrustRefuses,
    ::testing::Values(
        RefusedCase{"CertificateOfAnotherCa", true, TRUSTED_HOST, Extra::ForTheServiceHost},
        RefusedCase{"HostOutsideTheFilter", false, FILTERED_HOST, Extra::ForTheServiceHost},
        // The certificate names mirval.localhost, its subdomains and 127.0.0.1, not this host.
        RefusedCase{"HostTheCertificateDoesNotName", false, "localhost", Extra::ForAnyHost},
        RefusedCase{"NoExtraCasGiven", false, TRUSTED_HOST, Extra::None}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A page of the local origin asks the service with fetch, as the start page's probe does: the
// first request meets the certificate, and once it verified the page's next try gets through.
struct ProbeCase {
  const char* name;
  bool other_ca;
  const char* want;  // the page's title: the first attempt, then the last
};

class GtkWebTrustProbe : public GtkWebTrustTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(GtkWebTrustProbe, PageRequestReachesOnlyAServerThatVerifies) {
  const ProbeCase& c = GetParam();
  trust_the_service();
  TestService& service = c.other_ca ? *untrusted : *trusted;
  const std::string target = service.origin(TRUSTED_HOST) + "/probe";
  // Up to 20 tries, 100 ms apart, each a no-cors fetch like the start page's.
  const std::string page =
      "<!doctype html><title>probing</title><script>"
      "const target = " +
      js_string(target) +
      ";"
      "const probe = () => fetch(target, {mode: 'no-cors', cache: 'no-store'})"
      "  .then(() => 'ok', () => 'fail');"
      "(async () => {"
      "  const first = await probe(); let last = first;"
      "  for (let i = 0; i < 20 && last !== 'ok'; i++) {"
      "    await new Promise((r) => setTimeout(r, 100)); last = await probe();"
      "  }"
      "  document.title = first + ' then ' + last;"
      "})();</script>";
  platform->local_origin->on_request([page](const std::string&) {
    return LocalResponse{200, "text/html", page, {}};
  });
  ASSERT_TRUE(open(LocalOrigin::origin() + "/probe.html"));
  ASSERT_TRUE(run_until([&] {
    auto title = settled_title();
    return title && title->find(" then ") != std::string::npos;
  }));
  EXPECT_EQ(settled_title(), c.want);
  EXPECT_EQ(service.requests_to("/probe").empty(), c.other_ca);
}

INSTANTIATE_TEST_SUITE_P(Table, GtkWebTrustProbe,
                         ::testing::Values(ProbeCase{"ServiceOfTheExtraCa", false, "fail then ok"},
                                           ProbeCase{"ServiceOfAnotherCa", true, "fail then fail"}),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace mirval::platform
