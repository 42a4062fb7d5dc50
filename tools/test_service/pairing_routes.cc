/*
 * Plays the service's sign-in pairing on a TestService. A start records the provider, takes the
 * code a test named with hand_out_next (or else makes "<provider>-<n>"), stores it unsigned and
 * scripts that code's poll route. sign_in gives a code a token (adding the code when none has it
 * yet) and scripts its poll route too; the sign-in form's POST calls sign_in with what
 * sign_in_with last set. All pairing state sits under m_mutex, while routes are scripted on the
 * TestService only after that lock is released.
 */
#include "test_service/pairing_routes.h"

#include <algorithm>
#include <utility>

#include "common/percent_encoding.h"

namespace mirval::test_service {
namespace {

// Only the body is set; status and content type keep Reply's defaults.
Reply json_reply(const json& body) {
  Reply made;
  made.body = dump_json(body);
  return made;
}

Reply html_reply(std::string body) {
  Reply made;
  made.body = std::move(body);
  made.content_type = "text/html; charset=utf-8";
  return made;
}

// The value of `key` in `query` (form-urlencoded pairs), decoded; none when it is missing.
std::optional<std::string> form_value(std::string_view query, std::string_view key) {
  // Walks the pairs in order and answers the first whose key matches: for "a=1&code=x%2By+z" and
  // key "code" it skips "a=1" and answers "x+y z".
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // std::min keeps the last pair, which has no '&' after it, from stepping past the end.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    auto equals = pair.find('=');
    // A pair without '=' is compared whole, so "code" alone matches key "code".
    if (pair.substr(0, equals) != key) continue;
    // A bare key counts as present with an empty value, unlike a missing key.
    if (equals == std::string_view::npos) return std::string();
    std::string value(pair.substr(equals + 1));
    // '+' becomes a space before percent decoding, so an encoded "%2B" still comes out as a
    // literal '+'.
    std::replace(value.begin(), value.end(), '+', ' ');
    return percent_decode(value);
  }
  return std::nullopt;
}

// Escapes all five characters that could end a double-quoted attribute or open markup, so page can
// put the code inside value="...".
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

PairingService::PairingService(TestService& service, std::string web_origin)
    : m_service(service), m_web_origin(std::move(web_origin)) {
  // The responders hold `this`, so the pairing has to stay alive as long as these routes can be
  // reached.
  service.on("POST", "/auth/pair", [this](const RecordedRequest& r) { return start(r); });
  service.on("GET", "/signin", [this](const RecordedRequest& r) { return page(r); });
  service.on("POST", "/signin", [this](const RecordedRequest& r) { return form(r); });
}

void PairingService::hand_out_next(std::string code, std::string url) {
  std::lock_guard lock(m_mutex);
  // Only one hand-out waits at a time: a second call before a start replaces the first.
  m_next_hand_out.emplace(std::move(code), std::move(url));
}

// A code may be signed in before any start handed it out; its poll route is scripted here either
// way.
void PairingService::sign_in(const std::string& code, std::string token,
                             std::optional<std::string> next) {
  {
    std::lock_guard lock(m_mutex);
    auto it =
        std::find_if(m_codes.begin(), m_codes.end(), [&](const Code& c) { return c.code == code; });
    // When codes repeat, find_if only ever reaches the first entry with that code.
    if (it == m_codes.end()) it = m_codes.insert(m_codes.end(), Code{code, {}, {}});
    it->token = std::move(token);
    it->next = std::move(next);
  }
  m_service.on("GET", "/auth/pair/" + code,
               [this, code](const RecordedRequest&) { return poll(code); });
}

// Only later form posts use these; codes already signed in keep their token.
void PairingService::sign_in_with(std::string token, std::optional<std::string> next) {
  std::lock_guard lock(m_mutex);
  m_page_token = std::move(token);
  m_page_next = std::move(next);
}

std::vector<std::string> PairingService::started_providers() const {
  std::lock_guard lock(m_mutex);
  return m_providers;
}

std::vector<std::string> PairingService::codes() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& c : m_codes) out.push_back(c.code);
  return out;
}

// For code "p-1" this is the web origin followed by "/signin?code=p-1"; unlike start's "url", it
// is always absolute.
std::string PairingService::sign_in_page(const std::string& code) const {
  return m_web_origin + "/signin?code=" + utf8_percent_encode(code, PercentEncodeSet::Component);
}

Reply PairingService::start(const RecordedRequest& request) {
  auto body = parse_json(request.body);
  std::string provider;
  if (body && body->is_object() && body->contains("provider") && (*body)["provider"].is_string())
    provider = (*body)["provider"].get<std::string>();
  // A body that is not JSON, not an object, lacks "provider", or has a non-string or empty one
  // gets 400, and nothing is recorded.
  if (provider.empty()) {
    Reply bad = json_reply(json{{"error", "provider required"}});
    bad.status = 400;
    return bad;
  }
  std::string code;
  std::string url;
  {
    std::lock_guard lock(m_mutex);
    m_providers.push_back(provider);
    if (m_next_hand_out) {
      // std::exchange empties the hand-out, so only this one start uses it.
      std::tie(code, url) = *std::exchange(m_next_hand_out, std::nullopt);
    } else {
      // n counts every code kept so far, from any provider or from sign_in: with two kept,
      // provider "p" gets "p-3".
      code = provider + "-" + std::to_string(m_codes.size() + 1);
      url = "/signin?code=" + utf8_percent_encode(code, PercentEncodeSet::Component);
    }
    m_codes.push_back(Code{code, {}, {}});
  }
  // Scripted after the lock is released, since TestService::on takes the service's own lock.
  m_service.on("GET", "/auth/pair/" + code,
               [this, code](const RecordedRequest&) { return poll(code); });
  return json_reply(json{{"code", code}, {"url", url}});
}

Reply PairingService::poll(const std::string& code) {
  std::lock_guard lock(m_mutex);
  auto it =
      std::find_if(m_codes.begin(), m_codes.end(), [&](const Code& c) { return c.code == code; });
  // An unknown code answers pending just as an unsigned one does.
  if (it == m_codes.end() || !it->token) return json_reply(json{{"status", "pending"}});
  json answer = {{"token", *it->token}};
  if (it->next) answer["next"] = *it->next;
  return json_reply(answer);
}

Reply PairingService::page(const RecordedRequest& request) {
  auto question = request.target.find('?');
  std::string code;
  // The code is read from the raw target's query, since the route matched the path without it; a
  // missing code leaves the hidden field empty.
  if (question != std::string::npos)
    code = form_value(std::string_view(request.target).substr(question + 1), "code").value_or("");
  return html_reply(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
      "<form method=\"post\" action=\"/signin\"><input type=\"hidden\" name=\"code\" value=\"" +
      html_escape(code) +
      "\"><button id=\"sign-in\" type=\"submit\">Sign in</button></form>"
      "</body></html>");
}

Reply PairingService::form(const RecordedRequest& request) {
  // Form bodies are form-urlencoded pairs, so form_value reads them like a query.
  auto code = form_value(request.body, "code");
  if (!code || code->empty()) return html_reply("<!doctype html><p>No code.</p>");
  std::string token;
  std::optional<std::string> next;
  {
    std::lock_guard lock(m_mutex);
    token = m_page_token;
    next = m_page_next;
  }
  sign_in(*code, std::move(token), std::move(next));
  return html_reply("<!doctype html><title>Signed in</title><p id=\"done\">Signed in.</p>");
}

}  // namespace mirval::test_service
