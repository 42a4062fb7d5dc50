#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/recorder.h"
#include "platform/opener.h"

namespace mirval::platform::headless {

class HeadlessOpener final : public Opener {
 public:
  explicit HeadlessOpener(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(std::string_view path) override;

  // What each path handed to open_path named at that moment, as a handler opening it would
  // find it: its canonical path, or "" when it named nothing. In call order.
  std::vector<std::string> opened_targets() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_opened;
};

}  // namespace mirval::platform::headless
