// The desktop's keyring as users meet it: one that does not answer or answers late, a login
// keyring that is locked at the start (its password differs from the session's) and is unlocked
// or refused at its prompt, and one that takes the key and keeps nothing. Each on a session bus
// of the test's own; the program starts, works and ends whatever the keyring does, and a saved
// session is never lost to a new key.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "gui/bus_stand_in.h"
#include "gui/notice_stand_in.h"
#include "gui/secret_service_stand_in.h"
#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

using mirval::testing::KeyringDaemon;
using mirval::testing::KeyringPrompter;
using mirval::testing::PrivateBus;
using mirval::testing::SecretServiceStandIn;

constexpr int MAIN_WIDTH = 1100, MAIN_HEIGHT = 780;
// What a start takes on a busy machine with a keyring that answers at once, with room to spare;
// well below the 20 s and 25 s a stalled keyring cost when start-up waited on it.
constexpr auto USUAL_START = std::chrono::seconds(15);

// A session bus of the test's own, made the session bus of this process and of the programs it
// starts from now on.
struct SessionBus {
  SessionBus() {
    char pattern[] = "/tmp/mirval-keyring-bus-XXXXXX";
    dir = ::mkdtemp(pattern);
    // The keyring's files and sockets stay in it too (the program is given folders of its own).
    for (const char* sub : {"/data", "/run"}) ::mkdir((dir + sub).c_str(), 0700);
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    bus = std::make_unique<PrivateBus>(dir);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  }
  ~SessionBus() {
    bus.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  const std::string& address() const { return bus->address(); }
  std::string dir;
  std::unique_ptr<PrivateBus> bus;
};

// The arguments of a start that goes on from the start page to the web app.
std::vector<std::string> to_the_web_app(ProgramRun& run) {
  return {"--goto", run.demo().web_origin() + "/chat"};
}

// True once the demo page reported, after the first `seen` reports, that it is signed in.
bool signed_in_after(ProgramRun& run, std::size_t seen,
                     std::chrono::milliseconds limit = DEADLINE) {
  return wait_until(
      [&] {
        auto ready = run.reports("ready");
        for (std::size_t i = seen; i < ready.size(); ++i) {
          if (ready[i].value("signed_in", false)) return true;
        }
        return false;
      },
      limit);
}

// The bytes of the file at `path`; empty when it cannot be read.
std::string bytes_of(const std::string& path) { return read_file(path).value_or(""); }

// The demo page's first "ready" report after the first `seen`, from the web app, signed out.
std::optional<json> signed_out_page_after(ProgramRun& run, std::size_t seen) {
  std::optional<json> found;
  wait_until([&] {
    auto ready = run.reports("ready");
    for (std::size_t i = seen; i < ready.size() && !found; ++i) {
      if (ready[i].value("href", "").starts_with(run.demo().web_origin() + "/chat") &&
          !ready[i].value("signed_in", true))
        found = ready[i];
    }
    return found.has_value();
  });
  return found;
}

// The first start, signed in with the login keyring unlocked; ended by the desktop, then the
// keyring locked and the web view's data to be wiped at the next start, so only the saved
// token can sign the page in. Returns the program's key as the keyring holds it.
std::optional<std::string> signed_in_then_locked(ProgramRun& run, KeyringDaemon& keyring) {
  if (!run.start(to_the_web_app(run)) || !run.sign_in()) return std::nullopt;
  const std::string token_file = run.data_dir() + "/token.bin";
  EXPECT_TRUE(wait_until([&] { return path_exists(token_file); })) << "no token saved";
  auto key = mirval::testing::program_key_item();
  EXPECT_TRUE(key) << "no key in the keyring";
  run.send_signal(SIGTERM);
  EXPECT_EQ(run.wait_for_end(), 0);
  EXPECT_TRUE(keyring.lock_login());
  std::filesystem::remove(run.data_dir() + "/cache_rev");
  return key;
}

TEST(Scenario, AKeyringThatDoesNotAnswerCostsOnlyTheSavedSession) {
  for (auto mode : {SecretServiceStandIn::Mode::Silent, SecretServiceStandIn::Mode::Late}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SessionBus bus;
    SecretServiceStandIn keyring(bus.address(), mode, std::chrono::seconds(20));
    ASSERT_TRUE(keyring.running());
    ProgramRun run;
    // A saved session, so the start asks the keyring for its key.
    std::filesystem::create_directories(run.data_dir());
    ASSERT_TRUE(write_file_atomic(run.data_dir() + "/token.bin", std::string(64, 'x'), 0600));
    ASSERT_TRUE(run.start(to_the_web_app(run)));
    ASSERT_TRUE(run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT, USUAL_START)) << "no main window";
    EXPECT_TRUE(run.wait_for_page(run.demo().web_origin() + "/", false)) << "no start page";
    EXPECT_GE(keyring.calls(), 1) << "the keyring was never asked";
    // Later starts are handed over, and the desktop's end is heard, while the keyring stalls.
    EXPECT_EQ(run.launch_again({"--goto", run.demo().web_origin() + "/chat/7"}), 0)
        << run.second_start_log();
    const auto asked = std::chrono::steady_clock::now();
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait_for_end(std::chrono::seconds(2)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  }
}

// A session saved under the key in the login keyring, and the keyring locked before the next
// start, which shows its unlock prompt (gcr's prompter, on the X server) for the test to answer.
class LockedKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    key = signed_in_then_locked(run, keyring);
    ASSERT_TRUE(key);
    ASSERT_TRUE(notices.running());
    prompter = std::make_unique<KeyringPrompter>(bus.address());
    seen = run.reports("ready").size();
    ASSERT_TRUE(run.start(to_the_web_app(run)));
    // The window does not wait for the prompt, nor does the start page.
    ASSERT_TRUE(run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT, USUAL_START)) << "no main window";
    ASSERT_TRUE(prompter->wait_for_prompt(USUAL_START)) << "the keyring did not ask to unlock";
  }

  SessionBus bus;
  KeyringDaemon keyring{bus.address()};
  mirval::testing::NoticeStandIn notices{bus.address()};
  ProgramRun run;
  std::optional<std::string> key;
  std::unique_ptr<KeyringPrompter> prompter;
  // The demo page's reports before the second start.
  std::size_t seen = 0;
};

TEST_F(LockedKeyring, UnlockedAtItsPromptTheSessionComesBack) {
  EXPECT_FALSE(signed_in_after(run, seen, std::chrono::seconds(1)));
  ASSERT_TRUE(prompter->unlock());
  EXPECT_TRUE(signed_in_after(run, seen)) << "the saved session did not come back";
  EXPECT_EQ(mirval::testing::program_key_item(), key) << "the key was replaced";
  EXPECT_TRUE(notices.notices().empty());
}

TEST_F(LockedKeyring, RefusedItIsAskedOnceAndTheUserIsTold) {
  ASSERT_TRUE(prompter->refuse());
  ASSERT_TRUE(wait_until([&] { return !notices.notices().empty(); })) << "nobody was told";
  const auto shown = notices.notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].body.find("keyring"), std::string::npos) << shown[0].body;
  EXPECT_TRUE(run.wait_for_page(run.demo().web_origin() + "/", false));
  // One prompt: the start page, its restore and the page's own calls ask no more.
  EXPECT_FALSE(prompter->wait_for_prompt(std::chrono::seconds(3))) << "asked again";
  EXPECT_EQ(notices.notices().size(), 1u);
  ASSERT_TRUE(keyring.unlock_login());
  EXPECT_EQ(mirval::testing::program_key_item(), key) << "the key was replaced";
}

// The notice asks the owner to sign in again: that sign-in may ask the keyring once more (GNOME
// Keyring 42 answers a second unlock of the same run without a prompt). Refused again, the
// session saved before stays for a later start, and nothing asks again.
TEST_F(LockedKeyring, RefusedTheSignInAsksOnceMoreAndTheSavedSessionStays) {
  const std::string token_file = run.data_dir() + "/token.bin";
  const std::string saved = bytes_of(token_file);
  ASSERT_FALSE(saved.empty());
  ASSERT_TRUE(prompter->refuse());
  ASSERT_TRUE(wait_until([&] { return !notices.notices().empty(); })) << "nobody was told";
  EXPECT_EQ(bytes_of(token_file), saved);

  // gcr's prompter ends once idle for a while; a desktop starts it again on the keyring's call.
  prompter.reset();
  prompter = std::make_unique<KeyringPrompter>(bus.address());
  ASSERT_TRUE(run.sign_in());
  if (prompter->wait_for_prompt(std::chrono::seconds(5))) ASSERT_TRUE(prompter->refuse());
  EXPECT_FALSE(prompter->wait_for_prompt(std::chrono::seconds(5))) << "asked a third time";
  EXPECT_EQ(bytes_of(token_file), saved) << "the saved session was lost";

  run.send_signal(SIGTERM);
  ASSERT_EQ(run.wait_for_end(), 0);
  ASSERT_TRUE(keyring.unlock_login());
  std::filesystem::remove(run.data_dir() + "/cache_rev");
  const std::size_t again = run.reports("ready").size();
  ASSERT_TRUE(run.start(to_the_web_app(run)));
  EXPECT_TRUE(signed_in_after(run, again)) << "the saved session did not come back";
  EXPECT_EQ(mirval::testing::program_key_item(), key) << "the key was replaced";
}

// A sign-in completed while the start's restore waits on the unlock prompt (a prompter that
// never shows it, so no prompt window holds the pointer): the page is signed in at once, and the
// saved session stays until a seal is stored.
TEST(Scenario, ASignInWhileTheKeyringWaitsOnItsPromptIsThePagesAtOnce) {
  SessionBus bus;
  KeyringDaemon keyring(bus.address());
  ProgramRun run;
  const auto key = signed_in_then_locked(run, keyring);
  ASSERT_TRUE(key);
  const std::string token_file = run.data_dir() + "/token.bin";
  const std::string saved = bytes_of(token_file);
  mirval::testing::SilentKeyringPrompter prompter(bus.address());
  ASSERT_TRUE(prompter.running());
  const std::size_t seen = run.reports("ready").size();
  ASSERT_TRUE(run.start(to_the_web_app(run)));
  ASSERT_TRUE(wait_until([&] { return prompter.prompts() >= 1; })) << "the keyring did not ask";

  auto page = signed_out_page_after(run, seen);
  ASSERT_TRUE(page) << "no signed-out page";
  ASSERT_TRUE(run.click_page_button(*page, "sign-in-apple"));
  ASSERT_TRUE(wait_until([&] { return !run.demo().pairings().empty(); })) << "no pairing";
  run.demo().complete_pairings();
  EXPECT_TRUE(run.wait_for_page(run.demo().web_origin() + "/chat/en/dashboard?_at=", true))
      << "the sign-in waited for the keyring";
  EXPECT_TRUE(run.wait_for_signed_in_heartbeat());
  EXPECT_EQ(prompter.prompts(), 1);
  EXPECT_EQ(bytes_of(token_file), saved);
}

// A session sealed under the key file (a first run without a Secret Service), then the login
// keyring there and locked: the session is the page's at once, while the keyring asks to
// unlock for the key that seals it again; once unlocked, the session moves into the keyring.
TEST(Scenario, ASessionUnderTheKeyFileComesBackWhileTheKeyringAsks) {
  SessionBus bus;
  ProgramRun run;
  const std::string token_file = run.data_dir() + "/token.bin";
  const std::string key_file = run.data_dir() + "/data_protection.key";
  ASSERT_TRUE(run.start(to_the_web_app(run)));
  ASSERT_TRUE(run.sign_in());
  ASSERT_TRUE(wait_until([&] { return path_exists(token_file); })) << "no token saved";
  EXPECT_TRUE(path_exists(key_file));
  run.send_signal(SIGTERM);
  ASSERT_EQ(run.wait_for_end(), 0);
  const std::string saved = bytes_of(token_file);

  KeyringDaemon keyring(bus.address());
  ASSERT_TRUE(keyring.lock_login());
  KeyringPrompter prompter(bus.address());
  std::filesystem::remove(run.data_dir() + "/cache_rev");
  const std::size_t seen = run.reports("ready").size();
  ASSERT_TRUE(run.start(to_the_web_app(run)));
  ASSERT_TRUE(prompter.wait_for_prompt(USUAL_START)) << "the keyring did not ask to unlock";
  EXPECT_TRUE(signed_in_after(run, seen, std::chrono::seconds(45)))
      << "the session waited for the prompt";
  EXPECT_TRUE(prompter.wait_for_prompt(std::chrono::milliseconds(0))) << "the prompt went";
  EXPECT_EQ(bytes_of(token_file), saved);
  EXPECT_TRUE(path_exists(key_file));

  ASSERT_TRUE(prompter.unlock());
  EXPECT_TRUE(wait_until([&] { return bytes_of(token_file) != saved && !path_exists(key_file); }))
      << "not sealed again under the keyring's key";
  EXPECT_TRUE(mirval::testing::program_key_item());
  EXPECT_FALSE(prompter.wait_for_prompt(std::chrono::seconds(3))) << "asked again";
}

// Started before the keyring (an autostart that wins the race): the page shows signed out until
// the keyring comes onto the bus, and then the saved session.
TEST(Scenario, AKeyringThatStartsAfterTheProgramRestoresTheSession) {
  SessionBus bus;
  auto keyring = std::make_unique<KeyringDaemon>(bus.address());
  ProgramRun run;
  const std::string token_file = run.data_dir() + "/token.bin";
  ASSERT_TRUE(run.start(to_the_web_app(run)));
  ASSERT_TRUE(run.sign_in());
  ASSERT_TRUE(wait_until([&] { return path_exists(token_file); })) << "no token saved";
  const auto key = mirval::testing::program_key_item();
  ASSERT_TRUE(key) << "no key in the keyring";
  run.send_signal(SIGTERM);
  ASSERT_EQ(run.wait_for_end(), 0);
  keyring.reset();
  ASSERT_FALSE(mirval::testing::bus_name_has_owner(bus.address(), "org.freedesktop.secrets"));
  const std::string saved = bytes_of(token_file);

  std::filesystem::remove(run.data_dir() + "/cache_rev");
  const std::size_t seen = run.reports("ready").size();
  ASSERT_TRUE(run.start(to_the_web_app(run)));
  ASSERT_TRUE(signed_out_page_after(run, seen)) << "no signed-out page";
  EXPECT_EQ(bytes_of(token_file), saved);

  keyring = std::make_unique<KeyringDaemon>(bus.address());
  EXPECT_TRUE(signed_in_after(run, seen)) << "the session did not come with the keyring";
  EXPECT_EQ(bytes_of(token_file), saved);
}

TEST(Scenario, AKeyringThatKeepsNothingDoesNotLoseTheSession) {
  SessionBus bus;
  SecretServiceStandIn keyring(bus.address(), SecretServiceStandIn::Mode::KeepsNothing);
  ASSERT_TRUE(keyring.running());
  ProgramRun run;
  ASSERT_TRUE(run.start(to_the_web_app(run)));
  ASSERT_TRUE(run.sign_in());
  const std::string token_file = run.data_dir() + "/token.bin";
  ASSERT_TRUE(wait_until([&] { return path_exists(token_file); })) << "no token saved";
  EXPECT_GE(keyring.stores(), 1);
  run.send_signal(SIGTERM);
  ASSERT_EQ(run.wait_for_end(), 0);

  std::filesystem::remove(run.data_dir() + "/cache_rev");
  const std::size_t seen = run.reports("ready").size();
  ASSERT_TRUE(run.start(to_the_web_app(run)));
  EXPECT_TRUE(signed_in_after(run, seen)) << "the saved session was lost";
}

}  // namespace
}  // namespace mirval::scenarios
