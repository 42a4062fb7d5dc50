/*
 * Checks that the embedded shims script matches its source file, and that every native command the
 * script invokes is refused by the compiled access rules. The refusal must hold for each listed
 * window label and origin.
 */
#include "webview/service_shims.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "config/permissions.h"
#include "config/service_config.h"
#include "support/test_app.h"

namespace mirval::webview {
namespace {

// MIRVAL_SOURCE_DIR is a macro naming the source tree; the comparison fails as soon as the
// embedded copy and the file on disk differ.
TEST(ServiceShims, EmbeddedScriptIsTheSourceFile) {
  std::string source =
      testing::read_test_file(std::string(MIRVAL_SOURCE_DIR) + "/src/scripts/service_shims.js");
  EXPECT_EQ(service_shims_script(), source);
}

TEST(ServiceShims, EveryCommandTheyCallIsRefusedEverywhere) {
  std::string script(service_shims_script());
  std::set<std::string> commands;
  // Collects the first argument of each invoke(" call written with double quotes; a call spelled
  // another way would not enter the set.
  std::regex call(R"re(invoke\("([^"]+)")re");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), call);
       it != std::sregex_iterator(); ++it)
    commands.insert((*it)[1].str());
  // Pinning the exact set means a new invoke in the script fails here until it is listed and
  // checked below.
  EXPECT_EQ(commands,
            (std::set<std::string>{"dialog_confirm", "dialog_message", "notification_show"}));

  auto rules = config::make_access_rules(config::compiled_service_config());
  ASSERT_TRUE(rules);
  // Each command is tried against every window label and against the local, web-app and file-host
  // origins, and the error text must name the command.
  for (const std::string& command : commands) {
    for (const char* window :
         {"main", "win-2", "settings", "update", "approval", "limit", "pair"}) {
      for (const char* url : {"mirval-local://app.mirval-local.invalid/index.html",
                              "https://app.mirval.example/chat", "https://files.mirval.example/"}) {
        SCOPED_TRACE(command + " " + window + " " + url);
        auto access = config::check_command_access(*rules, command, window, url);
        ASSERT_FALSE(access);
        EXPECT_EQ(access.error().message, "Command " + command + " not allowed by ACL");
      }
    }
  }
}

}  // namespace
}  // namespace mirval::webview
