#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

class HeadlessClipboard final : public Clipboard {
 public:
  explicit HeadlessClipboard(Recorder& recorder) : m_recorder(recorder) {}
  // Records "clipboard.set_text <text>".
  Result<void> set_text(std::string_view text) override;
  // Empty until a set_text succeeds.
  std::optional<std::string> text() const;

 private:
  Recorder& m_recorder;
  mutable std::mutex m_mutex;
  std::optional<std::string> m_text;
};

}  // namespace mirval::platform::headless
