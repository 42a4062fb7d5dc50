/*
 * Declares the headless local origin: the program registers a request handler, and tests call
 * request to fetch a path through it.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/local_origin.h"

namespace mirval::platform::headless {

class HeadlessLocalOrigin final : public LocalOrigin {
 public:
  void on_request(std::function<LocalResponse(const std::string& path)> handler) override;
  LocalResponse request(const std::string& path);

 private:
  std::mutex m_mutex;
  std::function<LocalResponse(const std::string&)> m_handler;
};

}  // namespace mirval::platform::headless
