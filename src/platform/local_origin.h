#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mirval::platform {

struct LocalResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The origin on which the program's own pages are served from memory: a custom URI scheme,
// registered secure, with a host no service URL contains.
class LocalOrigin {
 public:
  virtual ~LocalOrigin() = default;

  static constexpr const char* SCHEME = "mirval-local";
  static constexpr const char* HOST = "app.mirval-local.invalid";
  // "mirval-local://app.mirval-local.invalid".
  static std::string origin() { return std::string(SCHEME) + "://" + HOST; }

  // Once, at start-up: serves every request of the local origin by its URL path ("/index.html").
  // Called on the UI thread.
  virtual void on_request(std::function<LocalResponse(const std::string& path)> handler) = 0;
};

}  // namespace mirval::platform
