#include "remote/http_client.h"

namespace mirval::remote {

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientConfig config) {
  if (!is_valid_header_value(config.user_agent)) return Error("invalid user agent");
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(config)));
}

}  // namespace mirval::remote
