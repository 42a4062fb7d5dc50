#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

class HeadlessAutostart final : public Autostart {
 public:
  explicit HeadlessAutostart(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> enable(const std::vector<std::string>& args) override;
  Result<void> disable() override;
  Result<bool> is_enabled() override;

 private:
  Recorder& m_recorder;
  // Guards m_enabled only; the recorder is called before it is taken.
  std::mutex m_mutex;
  bool m_enabled = false;
};

}  // namespace mirval::platform::headless
