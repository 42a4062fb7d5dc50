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
