#include "remote/social_login.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "common/case_fold.h"
#include "common/clock.h"
#include "common/failure.h"
#include "common/percent_encoding.h"
#include "common/text.h"
#include "common/url.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "core/ui_language.h"
#include "platform/platform.h"
#include "platform/ui_thread.h"
#include "remote/http_client.h"
#include "remote/remote_commands.h"
#include "remote/remote_state.h"
#include "remote/session_token.h"
#include "webview/app_windows.h"
#include "webview/main_window.h"

namespace mirval::remote {
namespace {

constexpr std::array<std::string_view, 4> PROVIDERS = {"google", "amazon", "apple", "microsoft"};

json failure(std::string_view code) { return json{{"error", std::string(code)}, {"ok", false}}; }

bool is_success(int status) { return status >= 200 && status <= 299; }

struct Pairing {
  std::string code;
  std::string url;
};

// The start request, without authorization: the pairing belongs to no session yet. The error
// text is the sign-in's error code.
Result<Pairing> start_pairing(App& app, const HttpClient* client, const std::string& provider) {
  if (!client) return Error(std::string(NETWORK));
  const std::string& origin = service_config(app).web_origin;
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = origin + std::string(PAIR_START_PATH);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = dump_json(json{{"provider", provider}});
  auto response = client->send(request);
  if (!response) return Error(std::string(NETWORK));
  if (!is_success(response->status)) return Error(std::string(PAIR_START));
  // A reply cut off in its body is a reply that did not come.
  if (response->body_error) return Error(std::string(NETWORK));
  auto body = parse_json(response->body);
  if (!body) return Error(std::string(BAD_JSON));
  auto text_member = [&](const char* key) -> std::optional<std::string> {
    if (!body->is_object()) return std::nullopt;
    auto it = body->find(key);
    if (it == body->end() || !it->is_string() || it->get_ref<const std::string&>().empty())
      return std::nullopt;
    return it->get<std::string>();
  };
  auto code = text_member("code");
  auto url = text_member("url");
  if (!code || !url) return Error(std::string(PAIR_FIELDS));
  return Pairing{std::move(*code), pair_address(origin, *url)};
}

struct Found {
  std::string token;
  std::optional<std::string> next;
};

// Asks the service once about `code`; none while the pairing has no token, or when the request
// failed or its reply was not JSON.
std::optional<Found> poll_pairing(App& app, const HttpClient* client, const std::string& code) {
  if (!client) return std::nullopt;
  HttpRequest request;
  request.method = HttpMethod::Get;
  request.url = service_config(app).web_origin + pair_poll_path(code);
  auto response = client->send(request);
  if (!response || !is_success(response->status) || response->body_error) return std::nullopt;
  auto body = parse_json(response->body);
  if (!body || !body->is_object()) return std::nullopt;
  auto token = body->find("token");
  if (token == body->end() || !token->is_string() || token->get_ref<const std::string&>().empty())
    return std::nullopt;
  Found found{token->get<std::string>(), std::nullopt};
  auto next = body->find("next");
  if (next != body->end() && next->is_string()) found.next = next->get<std::string>();
  return found;
}

// The codes of every pairing still live, oldest first.
std::vector<std::string> live_codes(App& app) {
  const auto now = app.clock().now();
  return app.context().pending_pairs.with_lock([&](std::vector<PendingPair>& pairs) {
    drop_expired_pairs(pairs, now);
    std::vector<std::string> codes;
    codes.reserve(pairs.size());
    for (const auto& pair : pairs) codes.push_back(pair.code);
    return codes;
  });
}

// The sign-in address of the oldest live pairing of `provider`.
std::optional<std::string> pending_address(App& app, const std::string& provider) {
  const auto now = app.clock().now();
  return app.context().pending_pairs.with_lock(
      [&](std::vector<PendingPair>& pairs) -> std::optional<std::string> {
        drop_expired_pairs(pairs, now);
        for (const auto& pair : pairs) {
          if (pair.provider == provider) return pair.url;
        }
        return std::nullopt;
      });
}

// Appends to `out` the form-urlencoded form of `text`
// (https://url.spec.whatwg.org/#concept-urlencoded-serializer: a space becomes "+").
void append_form_urlencoded(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == ' ') {
      out += '+';
    } else {
      append_percent_encoded(out, static_cast<unsigned char>(c), PercentEncodeSet::FormUrlencoded);
    }
  }
}

}  // namespace

std::optional<std::string> sign_in_provider(std::string_view text) {
  std::string name = lower_case(trim_white_space(lossy_utf8(text)));
  if (std::find(PROVIDERS.begin(), PROVIDERS.end(), name) == PROVIDERS.end()) return std::nullopt;
  return name;
}

bool signs_in_window(std::string_view provider) {
  return provider == "apple" || provider == "microsoft";
}

std::string pair_address(std::string_view web_origin, std::string_view url) {
  if (starts_with(url, "http")) return std::string(url);
  if (starts_with(url, "/")) return std::string(web_origin) + std::string(url);
  return std::string(web_origin) + "/" + std::string(url);
}

std::string pair_poll_path(std::string_view code) {
  std::string path = std::string(PAIR_START_PATH) + "/";
  // "." and ".." would be taken for dot segments and removed (RFC 3986, section 5.2.4), so
  // their dots go encoded too.
  if (code == "." || code == "..") {
    for (std::size_t i = 0; i < code.size(); ++i) path += "%2E";
    return path;
  }
  return path + utf8_percent_encode(code, PercentEncodeSet::Component);
}

void drop_expired_pairs(std::vector<PendingPair>& pairs, std::chrono::milliseconds now) {
  std::erase_if(pairs,
                [&](const PendingPair& pair) { return now - pair.created >= PAIR_LIFETIME; });
}

std::string sign_in_next_address(std::string_view web_origin,
                                 const std::optional<std::string>& next,
                                 std::string_view ui_language, std::string_view token) {
  std::string text;
  if (next && starts_with(*next, std::string(web_origin) + "/")) {
    text = *next;
  } else {
    text = std::string(web_origin) + "/chat/" + std::string(ui_language) + "/dashboard";
  }
  auto url = parse_url(text);
  if (!url) return text;
  std::string out = url->serialize(UrlFragment::Exclude);
  if (!url->query()) {
    out += '?';
  } else if (!url->query()->empty()) {
    out += '&';
  }
  out += "_at=";
  append_form_urlencoded(out, token);
  if (url->fragment()) out += "#" + *url->fragment();
  return out;
}

std::string hand_over_script(std::string_view token, std::string_view next_address,
                             std::string_view web_origin) {
  const std::string t = js_string(token);
  // The main window may show another site's page by now (a sign-in provider's): the token goes
  // into no storage but the web app's, and the window still moves on to the web app.
  return "if(location.origin===" + js_string(web_origin) + "){try{localStorage.setItem('token'," +
         t + ");localStorage.setItem('access_token'," + t +
         ");}catch(e){}}location.href=" + js_string(next_address) + ";";
}

void open_pair_window(App& app, std::string_view url) {
  platform::assert_ui_thread();
  if (!parse_url(url)) return;
  auto& windows = *app.platform().windows;
  if (windows.exists("pair")) {
    ignore_failure(windows.navigate("pair", url), "the sign-in window did not go to the page");
    ignore_failure(windows.focus("pair"), "the sign-in window was not focused");
    return;
  }
  auto spec = webview::app_window_spec(app, webview::WindowRole::Pair, "pair", std::string(url),
                                       platform::Visibility::Shown);
  ignore_failure(webview::build_app_window(app, spec), "the sign-in window was not opened");
}

void close_pair_window(App& app) {
  platform::assert_ui_thread();
  auto& windows = *app.platform().windows;
  if (windows.exists("pair"))
    ignore_failure(windows.close("pair"), "the sign-in window was not closed");
  if (windows.exists("main"))
    ignore_failure(windows.focus("main"), "the main window was not focused");
}

void close_pair_window_async(App& app) {
  app.platform().event_loop->post([&app] { close_pair_window(app); });
}

void complete_sign_in(App& app, const std::string& token, const std::optional<std::string>& next) {
  app.context().pending_pairs.with_lock([](std::vector<PendingPair>& pairs) { pairs.clear(); });
  // A sign-in is a fresh session by the person's own hand: it neither compares with the held
  // token nor resets the session.
  auto state = app.state<RemoteState>();
  state->token.set(token);
  // The page gets this session by the hand-over below, not by the saved session's hand-back.
  state->restore_pending.store(false);
  // Signing in is the user's act: a keyring they left locked may ask again. The page has the
  // token before the key store is asked (it may be busy with an unlock prompt).
  app.platform().data_protection->allow_unlock_prompt();
  save_held_token(app, token);
  state->wake.notify();
  const std::string& web_origin = service_config(app).web_origin;
  auto parsed_origin = parse_url(web_origin);
  const std::string script =
      hand_over_script(token, sign_in_next_address(web_origin, next, ui_language(app), token),
                       parsed_origin ? parsed_origin->origin() : web_origin);
  app.platform().event_loop->post([&app, script] {
    auto& windows = *app.platform().windows;
    if (windows.exists("main"))
      ignore_failure(windows.eval("main", script), "the sign-in was not handed to the page");
    webview::show_main_window(app);
  });
}

Result<json> social_login(App& app, std::string provider_text) {
  auto provider = sign_in_provider(provider_text);
  if (!provider) return failure(BAD_PROVIDER);
  AppContext& context = app.context();
  const std::uint64_t generation = context.sign_in_generation.fetch_add(1) + 1;
  auto is_current = [&] { return context.sign_in_generation.load() == generation; };
  const std::shared_ptr<HttpClient> client = app.state<RemoteState>()->http_client;
  Clock& clock = app.clock();

  std::string address;
  {
    // Released on every way out of this block, the early answers included.
    std::lock_guard start(context.pair_start_lock);
    if (auto pending = pending_address(app, *provider)) {
      address = std::move(*pending);
    } else {
      auto started = start_pairing(app, client.get(), *provider);
      if (!started) return failure(started.error().message);
      address = started->url;
      context.pending_pairs.with_lock([&](std::vector<PendingPair>& pairs) {
        pairs.push_back(PendingPair{*provider, started->code, address, clock.now()});
      });
    }
  }

  const bool in_window = signs_in_window(*provider);
  if (in_window) {
    app.platform().event_loop->post([&app, address] { open_pair_window(app, address); });
  } else {
    close_pair_window_async(app);
    ignore_failure(app.platform().opener->open_url(address),
                   "the sign-in page was not opened in the browser");
  }

  const auto deadline = clock.now() + SIGN_IN_DEADLINE;
  Clock::Duration waited{0};
  std::optional<Found> found;
  while (!found) {
    if (clock.now() >= deadline) break;
    if (!clock.sleep_for(POLL_INTERVAL)) break;
    waited += POLL_INTERVAL;
    if (!is_current()) break;
    // The window is first looked for in the second pass, once it has had time to open.
    if (in_window && waited >= 2 * POLL_INTERVAL && !app.platform().windows->exists("pair")) break;
    for (const std::string& code : live_codes(app)) {
      found = poll_pairing(app, client.get(), code);
      if (found) break;
    }
  }

  // A newer sign-in owns the window and the outcome; a token found just now is dropped.
  if (!is_current()) return failure(SUPERSEDED);
  close_pair_window_async(app);
  if (!found) return failure(TIMEOUT);
  complete_sign_in(app, found->token, found->next);
  return json{{"ok", true}};
}

}  // namespace mirval::remote
