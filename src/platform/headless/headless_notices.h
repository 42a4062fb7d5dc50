/*
 * Declares the headless notices backend, which keeps only a reference to the recorder, so the
 * recorder must outlive it.
 */
#pragma once

#include <string_view>

#include "platform/headless/recorder.h"
#include "platform/notices.h"

namespace mirval::platform::headless {

class HeadlessNotices final : public Notices {
 public:
  explicit HeadlessNotices(Recorder& recorder) : m_recorder(recorder) {}
  Result<void> show(std::string_view title, std::string_view body) override;

 private:
  Recorder& m_recorder;
};

}  // namespace mirval::platform::headless
