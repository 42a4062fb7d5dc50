// In an office whose only road to the service is its proxy, the program reaches the service
// through the proxy the desktop names: the page and every request of the program's own, however
// the desktop names it (GNOME's settings, a PAC file they point at, the proxy variables). The
// program runs in a network namespace of the test's where the service is not reachable but
// through the proxy, a CONNECT proxy of the test's own that tunnels out to the service.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "gui/bus_stand_in.h"
#include "scenarios/program_run.h"
#include "support/connect_proxy.h"

extern char** environ;

namespace mirval::scenarios {
namespace {

constexpr int PAIR_WIDTH = 480, PAIR_HEIGHT = 660;

enum class Settings { GnomeManual, GnomePacFile, Variables };

struct Case {
  const char* name;
  Settings settings;
};

// Runs `argv` with `env` to its end; true when it succeeded.
bool run_with(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), vars.data()) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> test_env_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (!v.starts_with("XDG_CONFIG_HOME=") && !v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
      env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ScenarioProxy : public ::testing::TestWithParam<Case> {};

TEST_P(ScenarioProxy, ThePageAndEveryRequestOfTheProgramGoThroughTheDesktopsProxy) {
  const Case& c = GetParam();
  auto proxy = testing::ConnectProxy::start(testing::ConnectProxy::Where::OwnNetwork);
  if (!proxy)
    GTEST_SKIP() << "the proxy cannot be made the only road here: " << proxy.error().message;
  ProgramRun run;
  const std::string origin = run.demo().web_origin();
  const std::string config_home = run.home() + "/config";

  // The assistant's picture, and a folder so that the program polls for tasks.
  auto avatar = read_file(MIRVAL_DEMO_WEB_DIR "/../../../icons/64x64.png");
  ASSERT_TRUE(avatar);
  run.demo().service().on("GET", "/avatar.png", test_service::Reply{200, *avatar, "image/png"});
  run.demo().account().set_profile(
      {{"ai_name", "MIRVAL"}, {"ai_avatar_url", "/avatar.png"}, {"ai_avatar_v", 1}});
  run.seed_authorized_folder("Documents", {{"notes.txt", "call the bank\n"}});

  std::unique_ptr<testing::PrivateBus> bus;
  if (c.settings == Settings::Variables) {
    run.set_env("https_proxy", (*proxy)->url());
    run.set_env("http_proxy", (*proxy)->url());
  } else {
    // GNOME's settings in a dconf of the test's own, on a session bus of its own.
    const std::string bus_dir = run.home() + "/bus";
    std::filesystem::create_directories(bus_dir);
    const auto bus_env = test_env_with({"XDG_CONFIG_HOME=" + config_home});
    bus = std::make_unique<testing::PrivateBus>(
        bus_dir, std::vector<std::string>{"ca.desrt.dconf.service", "org.gtk.GLib.PACRunner.service"},
        bus_env);
    ASSERT_FALSE(bus->address().empty()) << "no session bus";
    const auto settings_env =
        test_env_with({"XDG_CONFIG_HOME=" + config_home, "DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
                       "GSETTINGS_BACKEND=dconf"});
    auto set = [&](const std::string& schema, const std::string& key, const std::string& value) {
      EXPECT_TRUE(run_with({"gsettings", "set", schema, key, value}, settings_env))
          << schema << " " << key;
    };
    set("org.gnome.system.proxy", "ignore-hosts", "[]");
    if (c.settings == Settings::GnomeManual) {
      set("org.gnome.system.proxy.https", "host", "127.0.0.1");
      set("org.gnome.system.proxy.https", "port", std::to_string((*proxy)->port()));
      set("org.gnome.system.proxy", "mode", "manual");
    } else {
      const std::string pac = run.home() + "/office.pac";
      ASSERT_TRUE(write_file(pac, "function FindProxyForURL(url, host) {\n"
                                  "  if (dnsDomainIs(host, \".mirval.localhost\"))\n"
                                  "    return \"PROXY 127.0.0.1:" +
                                      std::to_string((*proxy)->port()) +
                                      "\";\n"
                                      "  return \"DIRECT\";\n}\n"));
      set("org.gnome.system.proxy", "autoconfig-url", "file://" + pac);
      set("org.gnome.system.proxy", "mode", "auto");
    }
    run.set_env("DBUS_SESSION_BUS_ADDRESS", bus->address());
    run.set_env("XDG_CURRENT_DESKTOP", "GNOME");
  }
  run.run_through({"nsenter", "--net=" + (*proxy)->network_path(), "--"});

  ASSERT_TRUE(run.start({"--goto", origin + "/chat"}));
  auto page = run.wait_for_page(origin + "/chat", false);
  ASSERT_TRUE(page) << "the web app never loaded";
  // Sign-in pairing: the program's own requests open it and poll it.
  ASSERT_TRUE(run.click_page_button(*page, "sign-in-apple"));
  ASSERT_TRUE(wait_until([&] { return !run.demo().pairings().empty(); })) << "no pairing";
  ASSERT_TRUE(run.wait_for_window(PAIR_WIDTH, PAIR_HEIGHT)) << "no sign-in window";
  auto provider = run.wait_for_report("provider-ready");
  ASSERT_TRUE(provider) << "the provider's page never loaded";
  ASSERT_TRUE(run.click_page_button(*provider, "continue"));
  ASSERT_TRUE(run.wait_for_page(origin + "/chat/en/dashboard?_at=", true)) << "not signed in";

  // Presence, profile, the account's language, the task poll, the avatar and the update check.
  EXPECT_TRUE(run.wait_for_signed_in_heartbeat());
  for (const char* path : {"/auth/pair", "/auth/me", "/api/ui/lang", "/assistant/ext-poll",
                           "/avatar.png", "/api/app/version"}) {
    EXPECT_TRUE(wait_until([&] { return !run.requests_to(path).empty(); }))
        << "no request reached " << path;
  }
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(run.data_dir() + "/ai_avatar.png"); }))
      << "the avatar was not saved";
  // No other road leads out of the namespace: whatever reached the service came through the
  // proxy.
  const std::string web_host = origin.substr(std::string("https://").size());
  const auto targets = (*proxy)->targets();
  EXPECT_NE(std::find(targets.begin(), targets.end(), web_host), targets.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScenarioProxy,
                         ::testing::Values(Case{"GnomeSettings", Settings::GnomeManual},
                                           Case{"GnomePacFile", Settings::GnomePacFile},
                                           Case{"ProxyVariables", Settings::Variables}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirval::scenarios
