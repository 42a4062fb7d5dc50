// The program with a saved session and a Secret Service that stalls: one that never answers, and
// one that answers after 20 s. Start-up, the page's commands and the desktop's end go on as if
// it were not there.

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "gui/bus_stand_in.h"
#include "gui/program_driver.h"
#include "gui/secret_service_stand_in.h"
#include "platform/local_origin.h"

namespace mirval::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string START_PAGE = platform::LocalOrigin::origin() + "/index.html";
// What a start takes on a busy machine, with room to spare; well below what a stalled keyring
// cost while start-up waited on it.
constexpr auto USUAL_START = std::chrono::seconds(15);

void runs_while_the_keyring_stalls(SecretServiceStandIn::Mode mode) {
  char pattern[] = "/tmp/mirval-keyring-bus-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  auto bus = std::make_unique<PrivateBus>(dir);
  ASSERT_FALSE(bus->address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  auto keyring =
      std::make_unique<SecretServiceStandIn>(bus->address(), mode, std::chrono::seconds(20));
  ASSERT_TRUE(keyring->running());

  ProgramService service;
  // A saved session, so the start asks the keyring for its key.
  service.before_start = [](const std::string& home) {
    ::mkdir((home + "/data/com.mirval.desktop").c_str(), 0700);
    ASSERT_TRUE(
        write_file_atomic(home + "/data/com.mirval.desktop/token.bin", std::string(64, 'x'), 0600));
  };
  const auto started = Clock::now();
  run_program({}, service, [&](ProgramDriver& d) {
    ASSERT_TRUE(d.wait_for_page("main", START_PAGE));
    EXPECT_LT(Clock::now() - started, USUAL_START);
    EXPECT_GE(keyring->calls(), 1) << "the keyring was never asked";
    const double fastest = fastest_bridge_call_ms(d, "main");
    EXPECT_GE(fastest, 0);
    EXPECT_LT(fastest, 200) << "ms";
  });
}

TEST(GuiProgramKeyring, AKeyringThatNeverAnswersCostsNothing) {
  runs_while_the_keyring_stalls(SecretServiceStandIn::Mode::Silent);
}

TEST(GuiProgramKeyring, AKeyringThatAnswersAfter20SecondsCostsNothing) {
  runs_while_the_keyring_stalls(SecretServiceStandIn::Mode::Late);
}

}  // namespace
}  // namespace mirval::testing
