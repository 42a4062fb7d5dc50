// A social sign-in in the real WebKitGTK windows: the web app in the main window asks for it,
// the window "pair" shows the test service's sign-in page, and the token the service then
// answers the poll with reaches the main window's local storage.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "gui/program_driver.h"
#include "platform/local_origin.h"
#include "test_service/pairing_routes.h"
#include "test_service/test_service.h"

namespace mirval::testing {
namespace {

using test_service::PairingService;
using test_service::Reply;
using test_service::TestService;

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";

Reply html(std::string body) { return Reply{200, std::move(body), "text/html; charset=utf-8"}; }

// Waits until window `label` exists (or, with `open` false, is gone), pausing in the main
// window's page between looks; the driver watches a window's loads only once it exists.
bool wait_for_window(ProgramDriver& d, std::string_view label, bool open = true) {
  for (int i = 0; i < 400; ++i) {
    if ((d.call_js(label, "return true;") == "true") == open) return true;
    d.call_js("main", "await new Promise(done => setTimeout(done, 50)); return true;");
  }
  return false;
}

TEST(GuiSignIn, ThePairWindowSignsInAndTheMainWindowGetsTheToken) {
  ::setenv("LANGUAGE", "en", 1);
  auto started = TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<TestService> service = started.release_value();
  const std::string origin = service->origin();
  PairingService pairing(*service, origin);
  // Quotes, a backslash and U+2028 must reach the page as they are.
  const std::string token = "gui-\"token'\\\u2028end";
  const std::string next = origin + "/home?tab=1";
  pairing.sign_in_with(token, next);
  service->on("GET", "/home", html("<!doctype html><title>Home</title><p>Web app</p>"));

  run_program({}, ProgramService{origin, service->ca_file()}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_TRUE(go_to_page(d, "main", origin + "/home"));

    // The call answers only once the sign-in ended, so the page does not wait for it here.
    EXPECT_EQ(d.call_js("main",
                        "window.__DESKTOP_IPC__.invoke('social_login', {provider: 'Apple'});"
                        " return true;"),
              "true");
    ASSERT_TRUE(wait_for_window(d, "pair"));
    ASSERT_TRUE(d.wait_for_page("pair", pairing.sign_in_page("apple-1")));
    EXPECT_EQ(d.call_js("pair", "return document.title;"), "\"Sign in\"");
    EXPECT_EQ(d.call_js("pair", "document.getElementById('sign-in').click(); return true;"),
              "true");

    // The next page carries the token as "_at", form-urlencoded.
    const std::string landed = next + "&_at=gui-%22token%27%5C%E2%80%A8end";
    ASSERT_TRUE(d.wait_for_page("main", landed));
    EXPECT_EQ(d.call_js("main", "return location.href;"), dump_json(json(landed)));
    EXPECT_EQ(d.call_js("main", "return localStorage.getItem('token');"), dump_json(json(token)));
    EXPECT_EQ(d.call_js("main", "return localStorage.getItem('access_token');"),
              dump_json(json(token)));
    EXPECT_FALSE(service->requests_to("/auth/pair/apple-1").empty());
    // The sign-in window closes once the sign-in completed.
    EXPECT_TRUE(wait_for_window(d, "pair", false));
    EXPECT_EQ(pairing.started_providers(), std::vector<std::string>{"apple"});
  });
}

// The sign-in completes while the main window shows another origin's page (a sign-in provider's,
// here a service subdomain that may call the command): the token goes to no storage but the web
// app's, and the main window still moves on to the web app.
TEST(GuiSignIn, TheHandOverStoresTheTokenOnlyOnTheWebAppOrigin) {
  ::setenv("LANGUAGE", "en", 1);
  auto started = TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<TestService> service = started.release_value();
  const std::string origin = service->origin();
  const std::string foreign = service->origin("auth.mirval.localhost");
  PairingService pairing(*service, origin);
  const std::string token = "foreign-origin-token";
  pairing.sign_in_with(token, origin + "/home");
  service->on("GET", "/home", html("<!doctype html><title>Home</title><p>Web app</p>"));
  // The provider's page reports every write to its local storage at once, before any navigation
  // can take the page away.
  service->on("GET", "/provider",
              html("<!doctype html><title>Provider</title><p>Sign in</p><script>"
                   "const set = Storage.prototype.setItem;"
                   "Storage.prototype.setItem = function (k, v) {"
                   "  const x = new XMLHttpRequest(); x.open('POST', '/stored', false); x.send(k);"
                   "  return set.call(this, k, v); };</script>"));
  service->on("POST", "/stored", Reply{200, "{}"});

  run_program({}, ProgramService{origin, service->ca_file()}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    d.call_js("main", "setTimeout(() => { location.href = " + js_string(foreign + "/provider") +
                          "; }, 0); return true;");
    ASSERT_TRUE(d.wait_for_page("main", foreign + "/provider"));
    EXPECT_EQ(d.call_js("main",
                        "window.__DESKTOP_IPC__.invoke('social_login', {provider: 'apple'});"
                        " return true;"),
              "true");
    ASSERT_TRUE(wait_for_window(d, "pair"));
    ASSERT_TRUE(d.wait_for_page("pair", pairing.sign_in_page("apple-1")));
    EXPECT_EQ(d.call_js("pair", "document.getElementById('sign-in').click(); return true;"),
              "true");

    ASSERT_TRUE(d.wait_for_page("main", origin + "/home?_at=" + token));
    // The web app takes the token from the address; the provider's storage never saw it.
    EXPECT_TRUE(service->requests_to("/stored").empty());
    EXPECT_EQ(d.call_js("main", "return localStorage.getItem('token');"), "null");
  });
}

// The service tells the program's web views from a browser by the product token after the
// engine's own user agent, in the main window and in the sign-in window alike; the page reads
// the same text.
TEST(GuiSignIn, TheServiceSeesTheProgramsTokenInTheUserAgentOfEachWebView) {
  ::setenv("LANGUAGE", "en", 1);
  auto started = TestService::start();
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<TestService> service = started.release_value();
  const std::string origin = service->origin();
  PairingService pairing(*service, origin);
  pairing.sign_in_with("ua-token", origin + "/home");
  service->on("GET", "/home", html("<!doctype html><title>Home</title><p>Web app</p>"));

  run_program({}, ProgramService{origin, service->ca_file()}, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    ASSERT_TRUE(go_to_page(d, "main", origin + "/home"));
    EXPECT_EQ(d.call_js("main",
                        "window.__DESKTOP_IPC__.invoke('social_login', {provider: 'apple'});"
                        " return true;"),
              "true");
    ASSERT_TRUE(wait_for_window(d, "pair"));
    ASSERT_TRUE(d.wait_for_page("pair", pairing.sign_in_page("apple-1")));

    const struct {
      const char* window;
      std::string path;
    } seen[] = {{"main", "/home"}, {"pair", "/signin"}};
    for (const auto& c : seen) {
      SCOPED_TRACE(c.window);
      const auto requests = service->requests_to(c.path);
      ASSERT_FALSE(requests.empty());
      const std::string agent = requests.front().header("User-Agent").value_or("");
      // The engine's own text first, the token last.
      EXPECT_TRUE(agent.starts_with("Mozilla/5.0 ")) << agent;
      EXPECT_TRUE(agent.ends_with(" MirvalDesktop/1.2.53")) << agent;
      EXPECT_EQ(d.call_js(c.window, "return navigator.userAgent;"), dump_json(json(agent)));
    }
  });
}

}  // namespace
}  // namespace mirval::testing
