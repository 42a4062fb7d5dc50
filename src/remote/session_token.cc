#include "remote/session_token.h"

#include <cstdint>
#include <limits>

#include "common/failure.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/number.h"
#include "common/text.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "platform/platform.h"
#include "remote/remote_state.h"

#include <sodium.h>

namespace mirval::remote {
namespace {

// Strict base64url without padding: a character outside the alphabet, a length that leaves one
// spare character, or spare bits that are not zero all fail.
std::optional<std::string> decode_base64url(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

Result<std::string> seal_token(App& app, std::string_view token) {
  return app.platform().data_protection->protect(token);
}

// Writes `sealed`, or on a failed seal logs it and leaves the file saved before: a key store
// that will not seal now (a refused unlock, a damaged key) never costs the saved session.
void write_sealed_token(App& app, const Result<std::string>& sealed) {
  if (!sealed) {
    report_failure("the session token was not saved", sealed.error());
    return;
  }
  ignore_failure(write_file_atomic(token_path(app), *sealed, 0600),
                 "the session token was not saved");
}

// A token read under a retired key is sealed again under the current one. The file follows the
// held token: it is replaced only while it is still there (a sign-out deletes it under the same
// lock) and none or this same token is held. The retired key goes once the new seal is stored;
// nothing is ever written unsealed.
void reseal_token(App& app, const std::string& token) {
  auto& protection = *app.platform().data_protection;
  auto sealed = protection.protect(token);
  if (!sealed) return;
  bool stored = false;
  auto store = [&] { stored = write_file_atomic(token_path(app), *sealed, 0600).has_value(); };
  if (auto state = app.try_state<RemoteState>()) {
    state->token.with_lock([&](std::optional<std::string>& held) {
      if ((!held || *held == token) && path_exists(token_path(app))) store();
    });
  } else {
    store();
  }
  if (stored) protection.drop_retired_key();
}

}  // namespace

std::string token_path(App& app) { return join_path(app_data_dir(app), "token.bin"); }

void save_token(App& app, std::string_view token) {
  write_sealed_token(app, seal_token(app, token));
}

void save_held_token(App& app, const std::string& token) {
  app.platform().data_protection->run_in_background(
      [&app, state = app.state<RemoteState>(), token] {
        const auto sealed = seal_token(app, token);
        state->token.with_lock([&](std::optional<std::string>& held) {
          if (held && *held == token) write_sealed_token(app, sealed);
        });
      });
}

std::optional<std::string> load_token(App& app) {
  auto sealed = read_file(token_path(app));
  if (!sealed) return std::nullopt;
  auto& protection = *app.platform().data_protection;
  auto opened = protection.unprotect(*sealed);
  if (!opened || !is_valid_utf8(opened->plain)) return std::nullopt;
  if (opened->reseal)
    protection.run_in_background([&app, token = opened->plain] { reseal_token(app, token); });
  return std::move(opened->plain);
}

std::optional<std::string> jwt_subject(std::string_view token) {
  auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first_dot + 1);
  payload = payload.substr(0, payload.find('.'));
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);

  auto bytes = decode_base64url(payload);
  if (!bytes) return std::nullopt;
  auto claims = parse_json(*bytes);
  if (!claims || !claims->is_object()) return std::nullopt;
  auto sub = claims->find("sub");
  if (sub == claims->end()) return std::nullopt;
  if (sub->is_string()) return sub->get<std::string>();
  if (sub->is_number_unsigned()) {
    auto value = sub->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return format_unsigned(value);
  }
  if (sub->is_number_integer()) return format_integer(sub->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace mirval::remote
