#include "config/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/command_table.h"
#include "config/service_config.h"

namespace mirval::config {
namespace {

// The grant table as written down for the pages, kept apart from the command table so that the
// two are checked against each other.
const std::vector<std::string> LOCAL_ONLY = {
    "approval_click", "approval_context", "limit_context",  "limit_disconnect", "limit_retry",
    "limit_upgrade",  "open_site_url",    "update_context", "update_dismiss",   "update_install"};
const std::vector<std::string> WEB_ONLY = {
    "clear_session", "conversation_menu", "file_open",     "file_save_as", "notif_open_settings",
    "notif_state",   "open_external_url", "mir_attention", "mir_badge",    "mir_notify",
    "restore_token", "set_auth_token",    "set_busy",      "social_login"};
const std::vector<std::string> BOTH = {"app_action",       "fs_activity",     "fs_authorize_folder",
                                       "fs_create",        "fs_delete",       "fs_edit",
                                       "fs_list",          "fs_list_folders", "fs_move",
                                       "fs_open_path",     "fs_read",         "fs_request_approval",
                                       "fs_revoke_folder", "fs_search",       "fs_stat"};
const std::vector<std::string> NONE = {"native_notify"};
const std::vector<std::string> ASYNC = {"social_login",     "limit_context", "limit_disconnect",
                                        "limit_retry",      "app_action",    "file_open",
                                        "conversation_menu"};

std::set<std::string> join(std::initializer_list<const std::vector<std::string>*> lists) {
  std::set<std::string> out;
  for (const auto* list : lists) out.insert(list->begin(), list->end());
  return out;
}

std::string dashed(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

TEST(CommandContract, TableRouterAndPermissionsNameTheSameFortyCommands) {
  const std::set<std::string> all = join({&LOCAL_ONLY, &WEB_ONLY, &BOTH, &NONE});
  ASSERT_EQ(all.size(), 40u);

  std::set<std::string> table;
  for (const CommandSpec& spec : COMMANDS) {
    table.insert(std::string(spec.name));
    EXPECT_EQ(find_command(spec.name), &spec);
    EXPECT_GE(spec.name.size(), 7u);
    EXPECT_LE(spec.name.size(), 19u);
  }
  EXPECT_EQ(table, all);

  // Two identifiers per command, each naming exactly its one command.
  std::set<std::string> identifiers;
  for (const PermissionEntry& entry : permission_set()) {
    identifiers.insert(entry.identifier);
    EXPECT_EQ(entry.allow.size() + entry.deny.size(), 1u) << entry.identifier;
    const std::string& named = entry.allow.empty() ? entry.deny.front() : entry.allow.front();
    std::string prefix = entry.allow.empty() ? "deny-" : "allow-";
    EXPECT_EQ(entry.identifier, prefix + dashed(named));
  }
  EXPECT_EQ(permission_set().size(), 80u);
  for (const std::string& name : all) {
    EXPECT_TRUE(identifiers.count("allow-" + dashed(name))) << name;
    EXPECT_TRUE(identifiers.count("deny-" + dashed(name))) << name;
  }
  EXPECT_TRUE(identifiers.count("allow-app-action"));
  EXPECT_TRUE(identifiers.count("deny-fs-list-folders"));

  // Every command but native_notify has grants.
  std::set<std::string> granted;
  for (const auto& [name, list] : command_grants()) granted.insert(name);
  EXPECT_EQ(granted, join({&LOCAL_ONLY, &WEB_ONLY, &BOTH}));
}

TEST(CommandContract, GroupsAndExecutionFollowTheGrantTable) {
  const auto& groups = capability_groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "local-pages");
  EXPECT_EQ(groups[1].name, "web-app");
  auto names = [](const CapabilityGroup& g) {
    return std::set<std::string>(g.commands.begin(), g.commands.end());
  };
  EXPECT_EQ(names(groups[0]), join({&LOCAL_ONLY, &BOTH}));
  EXPECT_EQ(names(groups[1]), join({&WEB_ONLY, &BOTH}));
  EXPECT_EQ(groups[0].commands.size(), 25u);
  EXPECT_EQ(groups[1].commands.size(), 29u);

  auto grant_count = [](const std::string& name) {
    auto it = command_grants().find(name);
    return it == command_grants().end() ? 0u : it->second.size();
  };
  for (const auto& n : LOCAL_ONLY) EXPECT_EQ(grant_count(n), 1u) << n;
  for (const auto& n : WEB_ONLY) EXPECT_EQ(grant_count(n), 3u) << n;
  for (const auto& n : BOTH) EXPECT_EQ(grant_count(n), 4u) << n;
  EXPECT_EQ(grant_count("native_notify"), 0u);

  std::set<std::string> async;
  for (const CommandSpec& spec : COMMANDS) {
    if (spec.execution == Execution::Async) async.insert(std::string(spec.name));
  }
  EXPECT_EQ(async, join({&ASYNC}));
}

TEST(WindowPattern, MatchesWholeLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool want;
  };
  const Case cases[] = {
      {"main", "main", true},    {"main", "mainx", false}, {"main", "Main", false},
      {"main", "", false},       {"win-*", "win-2", true}, {"win-*", "win-17", true},
      {"win-*", "win-", true},   {"win-*", "win", false},  {"win-*", "xwin-2", false},
      {"win-*", "WIN-2", false}, {"*", "", true},          {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},  {"a*c", "abcbc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
    EXPECT_EQ(matches_window_pattern(c.pattern, c.label), c.want);
  }
}

enum class Rights { All, LocalPages, WebApp, None };

std::set<std::string> allowed_by(Rights rights) {
  switch (rights) {
    case Rights::All:
      return join({&LOCAL_ONLY, &WEB_ONLY, &BOTH});
    case Rights::LocalPages:
      return join({&LOCAL_ONLY, &BOTH});
    case Rights::WebApp:
      return join({&WEB_ONLY, &BOTH});
    case Rights::None:
      return {};
  }
  return {};
}

struct MatrixCase {
  const char* name;
  const char* url;
  Rights main_window;   // in "main", "win-2" and "win-7"
  Rights page_windows;  // in "approval", "limit", "settings", "update"
};

// clang-format off
const MatrixCase MATRIX[] = {
  {"LocalStartPage", "mirval-local://app.mirval-local.invalid/index.html", Rights::All, Rights::LocalPages},
  {"LocalOfflinePageWithQuery", "mirval-local://app.mirval-local.invalid/offline.html?k=offline&u=x", Rights::All, Rights::LocalPages},
  {"LocalRoot", "mirval-local://app.mirval-local.invalid", Rights::All, Rights::LocalPages},
  {"LocalSchemeUpperCase", "MIRVAL-LOCAL://app.mirval-local.invalid/", Rights::All, Rights::LocalPages},
  {"LocalOtherHost", "mirval-local://evil.com/index.html", Rights::None, Rights::None},
  {"LocalHostAsPrefix", "mirval-local://app.mirval-local.invalid.evil.com/", Rights::None, Rights::None},
  {"LocalWithPort", "mirval-local://app.mirval-local.invalid:8080/", Rights::None, Rights::None},
  {"LocalWithUserinfo", "mirval-local://user@app.mirval-local.invalid/", Rights::None, Rights::None},
  {"LocalHostInPath", "https://evil.com/mirval-local://app.mirval-local.invalid/", Rights::None, Rights::None},
  {"LocalHostAsHttpsHost", "https://app.mirval-local.invalid/", Rights::None, Rights::None},

  {"WebApp", "https://app.mirval.example/chat", Rights::WebApp, Rights::None},
  {"WebAppRoot", "https://app.mirval.example", Rights::WebApp, Rights::None},
  {"WebAppDefaultPortWritten", "https://app.mirval.example:443/x", Rights::WebApp, Rights::None},
  {"WebAppUpperCase", "https://APP.Mirval.EXAMPLE/x", Rights::WebApp, Rights::None},
  {"WebAppPercentEncodedDot", "https://app%2Emirval.example/", Rights::WebApp, Rights::None},
  {"WebAppBackslashes", "https:\\\\app.mirval.example\\chat", Rights::WebApp, Rights::None},
  {"WebAppSurroundingSpaces", "  https://app.mirval.example/ ", Rights::WebApp, Rights::None},
  {"WebAppUserinfoBeforeIt", "https://evil.com@app.mirval.example/", Rights::WebApp, Rights::None},
  {"Subdomain", "https://files.mirval.example/x", Rights::WebApp, Rights::None},
  {"DeepSubdomain", "https://a.b.mirval.example/", Rights::WebApp, Rights::None},

  {"BareDomain", "https://mirval.example/", Rights::None, Rights::None},
  {"HttpWebApp", "http://app.mirval.example/", Rights::None, Rights::None},
  {"WssWebApp", "wss://app.mirval.example/", Rights::None, Rights::None},
  {"OtherPort", "https://app.mirval.example:8443/", Rights::None, Rights::None},
  {"SubdomainOtherPort", "https://files.mirval.example:8443/", Rights::None, Rights::None},
  {"TrailingDot", "https://app.mirval.example./", Rights::None, Rights::None},
  {"EvilPrefix", "https://evilmirval.example/", Rights::None, Rights::None},
  {"EvilDashPrefix", "https://evil-app.mirval.example.com/", Rights::None, Rights::None},
  {"DomainThenEvil", "https://app.mirval.example.evil.com/", Rights::None, Rights::None},
  {"BareDomainThenEvil", "https://mirval.example.evil.com/", Rights::None, Rights::None},
  {"UserinfoTrick", "https://app.mirval.example@evil.com/", Rights::None, Rights::None},
  {"UserinfoWithPasswordTrick", "https://app.mirval.example:443@evil.com/", Rights::None, Rights::None},
  {"BackslashUserinfoTrick", "https://evil.com\\@app.mirval.example/", Rights::None, Rights::None},
  {"DomainInPath", "https://evil.com/app.mirval.example", Rights::None, Rights::None},
  {"DomainInQuery", "https://evil.com/?u=https://app.mirval.example/", Rights::None, Rights::None},
  {"DomainInFragment", "https://evil.com#app.mirval.example", Rights::None, Rights::None},
  {"DomainInPathDotDot", "https://evil.com/../app.mirval.example/", Rights::None, Rights::None},
  {"BlobOfWebApp", "blob:https://app.mirval.example/0a1b", Rights::None, Rights::None},
  {"Data", "data:text/html,<p>x</p>", Rights::None, Rights::None},
  {"AboutBlank", "about:blank", Rights::None, Rights::None},
  {"File", "file:///index.html", Rights::None, Rights::None},
  {"Ipv4", "https://127.0.0.1/", Rights::None, Rights::None},
  {"NotAUrl", "not a url", Rights::None, Rights::None},
  {"Empty", "", Rights::None, Rights::None},
  {"NulInHost", "https://app.mirval.example%00.evil.com/", Rights::None, Rights::None},
};
// clang-format on

class PermissionMatrix : public ::testing::TestWithParam<MatrixCase> {
 protected:
  void SetUp() override {
    auto made = make_access_rules(compiled_service_config());
    ASSERT_TRUE(made) << made.error().message;
    rules = *made;
  }
  AccessRules rules;
};

void expect_rights(const AccessRules& rules, const char* url, const char* window, Rights rights,
                   Frame frame = Frame::Top) {
  SCOPED_TRACE(std::string("window ") + window);
  const auto allowed = allowed_by(rights);
  std::vector<std::string> names;
  for (const CommandSpec& spec : COMMANDS) names.emplace_back(spec.name);
  // Names outside the table are refused the same way, carrying the name as sent.
  for (const char* unknown : {"fs_lsit", "FS_LIST", "Fs_list", "fs_list ", "", "plugin:x|y"})
    names.emplace_back(unknown);
  // The cached check answers alike, the first time (when it works the set out) and after.
  GrantCache grants;
  for (const std::string& name : names) {
    for (int pass = 0; pass < 2; ++pass) {
      auto result = pass == 0 ? check_command_access(rules, name, window, url, frame)
                              : grants.check(rules, name, window, url, frame);
      if (allowed.count(name)) {
        EXPECT_TRUE(result) << name;
      } else {
        ASSERT_FALSE(result) << name << " should be refused";
        EXPECT_EQ(result.error().message, "Command " + name + " not allowed by ACL");
      }
    }
  }
}

TEST_P(PermissionMatrix, GrantsFollowWindowAndPage) {
  const MatrixCase& c = GetParam();
  for (const char* window : {"main", "win-2", "win-7"})
    expect_rights(rules, c.url, window, c.main_window);
  for (const char* window : {"approval", "limit", "settings", "update"})
    expect_rights(rules, c.url, window, c.page_windows);
  for (const char* window : {"pair", "win", "Main", "mainx", "", "other"})
    expect_rights(rules, c.url, window, Rights::None);
}

TEST_P(PermissionMatrix, SubFrameCallsAreRefused) {
  const MatrixCase& c = GetParam();
  for (const char* window : {"main", "win-2", "settings"})
    expect_rights(rules, c.url, window, Rights::None, Frame::Sub);
}

// One cache for a window whose documents change: each call is judged by the page it names, never
// by the set of a document before it.
TEST_F(PermissionMatrix, CachedGrantsFollowTheWindowsDocument) {
  GrantCache grants;
  std::vector<std::string> names;
  for (const CommandSpec& spec : COMMANDS) names.emplace_back(spec.name);
  for (const char* window : {"main", "settings"}) {
    for (const MatrixCase& c : {MATRIX[0], MATRIX[10], MATRIX[4], MATRIX[0], MATRIX[11]}) {
      SCOPED_TRACE(std::string(window) + " " + c.url);
      for (const std::string& name : names)
        EXPECT_EQ(grants.check(rules, name, window, c.url).has_value(),
                  check_command_access(rules, name, window, c.url).has_value())
            << name;
    }
  }
  // Other rules (another web-app origin) make the set again.
  AccessRules other = rules;
  other.web_host = "chat.other.example";
  other.service_domain = "other.example";
  EXPECT_TRUE(grants.check(rules, "set_busy", "main", "https://app.mirval.example/chat"));
  EXPECT_FALSE(grants.check(other, "set_busy", "main", "https://app.mirval.example/chat"));
  EXPECT_TRUE(grants.check(other, "set_busy", "main", "https://chat.other.example/chat"));
}

INSTANTIATE_TEST_SUITE_P(Pages, PermissionMatrix, ::testing::ValuesIn(MATRIX),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PermissionRules, TestServiceAddressesWithAPort) {
  // The test service runs on a loopback port under mirval.localhost.
  auto service = read_service_config([](std::string_view name) -> std::optional<std::string> {
    if (name == "MIRVAL_WEB_ORIGIN") return "https://app.mirval.localhost:8443";
    if (name == "MIRVAL_SERVICE_DOMAIN") return "mirval.localhost";
    return std::nullopt;
  });
  ASSERT_TRUE(service) << service.error().message;
  auto rules = make_access_rules(*service);
  ASSERT_TRUE(rules) << rules.error().message;
  EXPECT_EQ(rules->web_host, "app.mirval.localhost");
  EXPECT_EQ(rules->web_port, 8443);
  EXPECT_EQ(rules->service_domain, "mirval.localhost");

  struct Case {
    const char* url;
    bool web_app_rights;
  };
  const Case cases[] = {
      {"https://app.mirval.localhost:8443/chat", true},
      // The web-app host is a subdomain too, and subdomains are served on the default port.
      {"https://app.mirval.localhost/chat", true},
      {"https://app.mirval.localhost:9443/chat", false},
      {"https://files.mirval.localhost:8443/", true},
      {"https://files.mirval.localhost/", true},
      {"https://files.mirval.localhost:9443/", false},
      {"https://mirval.localhost:8443/", false},
      {"https://app.mirval.example/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_command_access(*rules, "set_busy", "main", c.url).has_value(),
              c.web_app_rights);
    EXPECT_EQ(check_command_access(*rules, "fs_list", "win-3", c.url).has_value(),
              c.web_app_rights);
    EXPECT_FALSE(check_command_access(*rules, "update_install", "main", c.url));
  }
}

TEST(PermissionRules, RefusesAddressesThatAreNotOrigins) {
  ServiceConfig service = compiled_service_config();
  service.web_origin = "http://app.mirval.example";
  EXPECT_FALSE(make_access_rules(service));
  service = compiled_service_config();
  service.service_domain = "mirval.example:8443";
  EXPECT_FALSE(make_access_rules(service));
}

}  // namespace
}  // namespace mirval::config
