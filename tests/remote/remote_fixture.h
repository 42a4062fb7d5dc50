#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "common/json.h"
#include "core/app.h"
#include "platform/platform.h"
#include "remote/api_client.h"
#include "remote/remote_state.h"
#include "remote/session_token.h"
#include "shell/run.h"
#include "shell/setup.h"
#include "support/service_env.h"
#include "support/test_app.h"
#include "test_service/test_service.h"

namespace mirval::remote::testing {

using test_service::Drop;
using test_service::FOREVER;
using test_service::Reply;
using test_service::TestService;

// The time-out cases use the short limit, so no test waits long for the client to give up; the
// rest get room for a loaded machine or a sanitizer build.
inline constexpr std::chrono::milliseconds SHORT_TIMEOUT{2000};
inline constexpr std::chrono::milliseconds ROOMY_TIMEOUT{15000};

// base64url without padding (RFC 4648, section 5), for building test tokens.
inline std::string base64url(std::string_view bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += ALPHABET[(v >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
  }
  return out;
}

// A JWT-shaped token whose payload is `payload_json` (the signature is not checked anywhere).
inline std::string jwt(std::string_view payload_json) {
  return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(payload_json) + ".sig";
}

// A started application (the real setup on the headless backend) whose service addresses point
// at a test service on loopback, trusted through MIRVAL_EXTRA_CA. The shared client is replaced
// by one with a time-out of the test's choosing; everything else is as setup made it.
class RemoteTest : public ::testing::Test {
 protected:
  explicit RemoteTest(test_service::KeepAlive keep_alive = {}) {
    service = mirval::testing::start_service_for(t, keep_alive);
  }

  void SetUp() override {
    ASSERT_EQ(start_services(app(), "/"), StartOutcome::Primary);
    auto setup = setup_app(app(), StartMode::Normal);
    ASSERT_TRUE(setup) << setup.error().message;
    set_client_timeout(ROOMY_TIMEOUT);
    t.pump();
    t.platform().recorder.clear();
  }

  ~RemoteTest() override { service->stop(); }

  // The client setup built, with another time-out. Before any request is in flight.
  void set_client_timeout(std::chrono::milliseconds timeout) {
    auto config = remote()->http_client->config();
    config.timeout = timeout;
    auto client = HttpClient::create(config);
    ASSERT_TRUE(client) << client.error().message;
    remote()->http_client = client.release_value();
  }

  App& app() { return t.app(); }
  std::shared_ptr<RemoteState> remote() { return app().state<RemoteState>(); }
  platform::headless::Recorder& recorder() { return t.platform().recorder; }
  std::vector<std::string> notices() { return recorder().calls_starting("notices.show"); }

  // Holds `token` as if it had been stored: in memory and in "token.bin".
  void hold(const std::string& token) {
    remote()->token.set(token);
    save_stored(token);
  }
  void save_stored(const std::string& token) { save_token(app(), token); }
  std::optional<std::string> stored_token() { return load_token(app()); }

  std::unique_ptr<TestService> service;
  mirval::testing::TestApp t;
};

}  // namespace mirval::remote::testing
