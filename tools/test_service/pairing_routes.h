#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "test_service/test_service.h"

namespace mirval::test_service {

// The service's sign-in pairing, played through scripted routes of a TestService:
//   POST /auth/pair          {"provider"} -> 200 {"code", "url"}: a new code, and the address
//                            of the sign-in page of that code
//   GET  /auth/pair/<code>   200 {"token", "next"} once the code is signed in, else
//                            200 {"status": "pending"}
//   GET  /signin?code=<code> the sign-in page: a small HTML form with one button
//   POST /signin             the form sent (code=<code>): signs the code in with the token and
//                            next address given to sign_in_with
// Codes are "<provider>-<n>" unless a test names the next one. Any thread.
class PairingService {
 public:
  // Scripts the routes on `service`, which must outlive the pairing's last request.
  // `web_origin` is the origin the sign-in addresses are made on.
  PairingService(TestService& service, std::string web_origin);
  PairingService(const PairingService&) = delete;
  PairingService& operator=(const PairingService&) = delete;

  // The next start hands out `code` with the sign-in address `url` (as the reply's "url"
  // member, relative or absolute as given).
  void hand_out_next(std::string code, std::string url);
  // The code answers its poll with `token` and, when given, `next` from now on.
  void sign_in(const std::string& code, std::string token, std::optional<std::string> next = {});
  // What the sign-in page's button signs a code in with.
  void sign_in_with(std::string token, std::optional<std::string> next = {});

  // The providers of the start requests, in order, and the codes handed out.
  std::vector<std::string> started_providers() const;
  std::vector<std::string> codes() const;

  // The sign-in page's address for `code` on the web origin.
  std::string sign_in_page(const std::string& code) const;

 private:
  struct Code {
    std::string code;
    std::optional<std::string> token;
    std::optional<std::string> next;
  };

  Reply start(const RecordedRequest& request);
  Reply poll(const std::string& code);
  Reply page(const RecordedRequest& request);
  Reply form(const RecordedRequest& request);

  TestService& m_service;
  const std::string m_web_origin;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_providers;
  std::vector<Code> m_codes;
  std::optional<std::pair<std::string, std::string>> m_next_hand_out;
  std::string m_page_token = "signed-in-token";
  std::optional<std::string> m_page_next;
};

}  // namespace mirval::test_service
