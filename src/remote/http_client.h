#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace mirval::remote {

struct HttpClientConfig {
  std::string user_agent;
  std::vector<std::pair<std::string, std::string>> default_headers;
  std::chrono::seconds timeout{30};
};

// True when `value` may be sent as an HTTP header value (visible ASCII, spaces and tabs).
bool is_valid_header_value(std::string_view value);

// The shared HTTP client of the service connection.
class HttpClient {
 public:
  static Result<std::shared_ptr<HttpClient>> create(HttpClientConfig config);
  const HttpClientConfig& config() const { return m_config; }

 private:
  explicit HttpClient(HttpClientConfig config) : m_config(std::move(config)) {}
  HttpClientConfig m_config;
};

}  // namespace mirval::remote
