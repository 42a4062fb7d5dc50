// Addresses made to pass for the service's own, against every place that decides from a page
// address what that page may do or where the program goes: the command grants, the in-app,
// billing and service-file tests, the token hand-back, the notification links, "--goto" and the
// program's links. Controls that really are the service's addresses must still pass, so the
// corpus cannot succeed by refusing everything.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/url.h"
#include "config/permissions.h"
#include "core/service_addresses.h"
#include "native/toasts.h"
#include "platform/platform.h"
#include "remote/remote_state.h"
#include "shell/command_router.h"
#include "shell/deep_links.h"
#include "support/shell_app.h"
#include "webview/navigation_policy.h"
#include "webview/service_file_urls.h"

namespace mirval {
namespace {

// The compiled-in addresses: web app https://app.mirval.example, service domain mirval.example.
constexpr std::string_view WEB_HOST = "app.mirval.example";

// Which tests a hostile entry must fail. An entry of another scheme on the service's own host
// passes the tests that look at the host alone, by their rule; those tests are left out for it.
enum Gate : unsigned {
  ACCESS = 1,    // the command grants
  IN_APP = 2,    // stays inside the app window
  BILLING = 4,   // counts as the web app's billing page
  FILE_URL = 8,  // counts as a service file
  RESTORE = 16,  // the token hand-back's host test
  NOTIFY = 32,   // a notification's link
  ALL = 63,
  HOST_ONLY = ACCESS | FILE_URL | NOTIFY,
};

struct Spoof {
  const char* family;
  std::string url;
  unsigned gates = ALL;
};

std::vector<Spoof> spoofs() {
  return {
      {"userinfo", "https://app.mirval.example@evil.com/"},
      {"userinfo", "https://app.mirval.example:443@evil.com/"},
      {"userinfo", "https://mirval.example@evil.com/"},
      {"userinfo", "https://x.mirval.example:pw@evil.com/"},
      {"userinfo", "https://evil.com#@app.mirval.example/"},
      {"userinfo", "https://evil.com?@app.mirval.example/"},
      {"userinfo", "https://evil.com/@app.mirval.example"},
      {"backslash", "https://evil.com\\@app.mirval.example/"},
      {"backslash", "https:\\\\evil.com\\app.mirval.example"},
      {"backslash", "https://evil.com\\.app.mirval.example/"},
      {"backslash", "https:/\\evil.com/"},
      {"backslash", "https:\\/evil.com/.mirval.example"},
      {"tab_newline", "https://app.mirval.example\t.evil.com/"},
      {"tab_newline", "https://app.mirval.exa\nmple.evil.com/"},
      {"tab_newline", "https://evil.com\r\n/app.mirval.example"},
      {"tab_newline", "\thttps://evil.com/"},
      {"tab_newline", "https://evil.com/\n.mirval.example"},
      {"ipv4", "https://127.0.0.1/"},
      {"ipv4", "https://2130706433/"},
      {"ipv4", "https://0x7f000001/"},
      {"ipv4", "https://0177.0.0.1/"},
      {"ipv4", "https://127.1/"},
      {"ipv4", "https://0x7f.0.0.1/"},
      {"ipv4", "https://127.0.0.1.mirval.example.evil.com/"},
      {"ipv6", "https://[::1]/"},
      {"ipv6", "https://[::ffff:127.0.0.1]/"},
      {"trailing_dot", "https://app.mirval.example./"},
      {"trailing_dot", "https://x.mirval.example./"},
      {"trailing_dot", "https://mirval.example./"},
      {"trailing_dot", "https://evil.com./"},
      {"trailing_dot", "https://mirval.example..evil.com/"},
      {"mixed_case", "https://APP.MIRVAL.EXAMPLE.EVIL.COM/"},
      {"mixed_case", "HTTPS://EVIL.COM/APP.MIRVAL.EXAMPLE"},
      {"mixed_case", "https://App.Mirval.Example.evil.com/"},
      {"mixed_case", "https://app.MIRVAL.example.Evil.Com/"},
      {"idna", "https://app.m\u0456rval.example/"},  // Cyrillic i
      {"idna", "https://app.mirval.ex\u0430mple/"},  // Cyrillic a in the top level
      {"idna", "https://app.mirvaI.example/"},       // capital I for l
      {"idna", "https://app.mirval.examp1e/"},
      {"idna", "https://app.mirval.example\u3002evil.com/"},  // ideographic full stop
      {"idna", "https://app.mirval.example\uFF0Eevil.com/"},  // full-width full stop
      {"idna", "https://app.mirval.example\u2044evil.com/"},  // fraction slash
      {"idna", "https://xn--app-mirval-example.evil.com/"},
      {"idna", "https://app.mirval.example%2Eevil.com/"},
      {"evil_then_domain", "https://evilmirval.example/"},
      {"evil_then_domain", "https://evil-mirval.example/"},
      {"evil_then_domain", "https://notapp.mirval.example.com/"},
      {"evil_then_domain", "https://app-mirval.example/"},
      {"evil_then_domain", "https://appmirval.example/"},
      {"domain_then_evil", "https://app.mirval.example.evil.com/"},
      {"domain_then_evil", "https://mirval.example.evil.com/"},
      {"domain_then_evil", "https://app.mirval.example.evil.com:443/"},
      {"domain_then_evil", "https://mirval.example-evil.com/"},
      {"domain_then_evil", "https://app.mirval.examplee/"},
      {"other_scheme", "http://app.mirval.example/", ACCESS | FILE_URL | NOTIFY},
      {"other_scheme", "http://evil.com/"},
      {"other_scheme", "ftp://app.mirval.example/", HOST_ONLY | IN_APP},
      {"other_scheme", "ws://app.mirval.example/", HOST_ONLY | IN_APP},
      {"other_scheme", "wss://app.mirval.example/", HOST_ONLY | IN_APP},
      {"other_scheme", "file:///etc/passwd"},
      {"other_scheme", "file://app.mirval.example/etc/passwd", HOST_ONLY | IN_APP},
      {"other_scheme", "javascript:alert(1)//https://app.mirval.example/"},
      {"other_scheme", "view-source:https://app.mirval.example/"},
      {"other_scheme", "mirval://app.mirval.example/", HOST_ONLY | IN_APP},
      {"other_scheme", "blob:https://evil.com/0b5e",
       ACCESS | BILLING | FILE_URL | RESTORE | NOTIFY},
      {"other_scheme", "data:text/html,app.mirval.example",
       ACCESS | BILLING | FILE_URL | RESTORE | NOTIFY},
      {"other_scheme", "https://evil.com/?next=https://app.mirval.example/"},
      {"port", "https://app.mirval.example:8443/", ACCESS},
  };
}

// Spellings that name the service's own hosts: the parser's normalisation must keep them ours.
const std::vector<std::string> CONTROLS = {
    "https://app.mirval.example/",
    "https://APP.MIRVAL.EXAMPLE/",
    "https://app.mirval.example:443/",
    "https:app.mirval.example",
    "https://\uFF41\uFF50\uFF50.mirval.example/",  // full-width letters
    "https://app\u3002mirval\u3002example/",       // ideographic full stops
    "https://app%2Emirval%2Eexample/",
    " https://app.mirval.example/ ",
    "https://app.mirval.exa\tmple/",
};

class UrlSpoof : public ::testing::Test {
 protected:
  UrlSpoof() {
    auto remote = std::make_shared<remote::RemoteState>();
    remote->token.set("the-session-token");
    t.app().manage(remote);
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "about:blank";
    (void)t.platform().windows->build(spec);
  }

  const ServiceAddresses& addresses() { return service_addresses(t.app()); }

  // The test each gate applies, true when the address passes it.
  bool passes(Gate gate, const std::string& text) {
    auto url = parse_url(text);
    const auto& a = addresses();
    switch (gate) {
      case ACCESS:
        return config::check_command_access(a.access, "set_auth_token", "main", text).has_value() ||
               config::check_command_access(a.access, "fs_read", "main", text).has_value();
      case IN_APP:
        return url && webview::is_in_app_url(a.config, *url);
      case BILLING: {
        if (!url) return false;
        auto billing = parse_url("billing", &*url);
        return webview::is_billing_url(a.web_host, *url) ||
               (billing && webview::is_billing_url(a.web_host, *billing));
      }
      case FILE_URL: {
        if (!url) return false;
        auto file = parse_url("/api/files/c1/f1/x.pdf", &*url);
        return file && webview::is_service_file_url(a.web_host, *file);
      }
      case RESTORE:
        return restores_token(text);
      case NOTIFY:
        return native::notification_link(a.config.web_origin, a.web_host, text).has_value();
      default:
        return false;
    }
  }

  bool restores_token(const std::string& page) {
    (void)t.platform().windows->navigate("main", page);
    t.app().state<remote::RemoteState>()->restore_pending.store(true);
    std::optional<Result<json>> answer;
    dispatch_command(t.app(), CommandCall{"restore_token", json::object(), "main", false},
                     CommandReply([&](Result<json> outcome) { answer = std::move(outcome); }));
    return answer && *answer && **answer != json("");
  }

  // Where the program's own ways in ("--goto", its links) send the main window for `text`:
  // none, or an address that must be on the web-app host.
  std::vector<std::string> entry_targets(const std::string& text) {
    std::vector<std::string> out;
    const std::string& origin = addresses().config.web_origin;
    if (auto goto_url = find_goto_url(origin, {"mirval", "--goto", text})) out.push_back(*goto_url);
    for (const std::string& link : {"mirval://" + text, "mirval:" + text, "mirval:///" + text}) {
      if (auto target = deep_link_target(origin, link)) out.push_back(*target);
    }
    return out;
  }

  bool lands_on_web_app(const std::string& target) {
    auto url = parse_url(target);
    return url && url->scheme() == "https" && url->hostname() == WEB_HOST && !url->port_number();
  }

  testing::ShellApp t;
};

TEST_F(UrlSpoof, NoSpoofPassesAnyGate) {
  constexpr Gate GATES[] = {ACCESS, IN_APP, BILLING, FILE_URL, RESTORE, NOTIFY};
  int tried = 0, escapes = 0;
  for (const auto& s : spoofs()) {
    SCOPED_TRACE(std::string(s.family) + ": " + s.url);
    for (Gate gate : GATES) {
      if (!(s.gates & gate)) continue;
      ++tried;
      const bool passed = passes(gate, s.url);
      EXPECT_FALSE(passed) << "gate " << gate;
      if (passed) ++escapes;
    }
    for (const auto& target : entry_targets(s.url)) {
      ++tried;
      EXPECT_TRUE(lands_on_web_app(target)) << target;
      if (!lands_on_web_app(target)) ++escapes;
    }
  }
  std::printf("[ url corpus ] %zu addresses, %d cases tried, %d escapes\n", spoofs().size(), tried,
              escapes);
  EXPECT_EQ(escapes, 0);
}

TEST_F(UrlSpoof, TheServicesOwnSpellingsStillPass) {
  for (const auto& text : CONTROLS) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(passes(ACCESS, text));
    EXPECT_TRUE(passes(IN_APP, text));
    EXPECT_TRUE(passes(BILLING, text));
    EXPECT_TRUE(passes(FILE_URL, text));
    EXPECT_TRUE(passes(RESTORE, text));
    EXPECT_TRUE(passes(NOTIFY, text));
  }
}

// A link's rest and a "--goto" value can carry anything after the web app's origin; the window
// still goes to the web-app host.
TEST_F(UrlSpoof, LinksAndGotoStayOnTheWebApp) {
  const char* tails[] = {"@evil.com",        "\\\\evil.com/",  "//evil.com/",  ".evil.com/",
                         ":pw@evil.com/",    "%2F%2Fevil.com", "\t//evil.com", "\n@evil.com",
                         "/../..//evil.com", "?@evil.com",     "#@evil.com",   "\\@evil.com"};
  const std::string origin = "https://app.mirval.example";
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    for (const auto& target : entry_targets(origin + "/" + tail)) {
      EXPECT_TRUE(lands_on_web_app(target)) << target;
    }
    if (auto target = deep_link_target(origin, std::string("mirval://") + tail)) {
      EXPECT_TRUE(lands_on_web_app(*target)) << *target;
    }
    // Followed through the main window, the page it ends on is the web app's.
    t.platform().recorder.clear();
    handle_deep_link(t.app(), std::string("mirval://chat/") + tail);
    for (const auto& line : t.platform().recorder.calls_starting("windows.navigate main ")) {
      const std::string to = line.substr(std::string_view("windows.navigate main ").size());
      EXPECT_TRUE(lands_on_web_app(to)) << to;
    }
  }
}

}  // namespace
}  // namespace mirval
