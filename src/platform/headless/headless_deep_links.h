#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deep_links.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

class HeadlessDeepLinks final : public DeepLinks {
 public:
  explicit HeadlessDeepLinks(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> register_scheme(std::string_view scheme) override;
  void on_open_urls(std::function<void(const std::vector<std::string>& urls)> h) override;

 private:
  Recorder& m_recorder;
};

}  // namespace mirval::platform::headless
