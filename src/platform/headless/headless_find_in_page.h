/*
 * Declares the headless find-in-page backend, which holds the recorder and the windows by
 * reference, so both must outlive it.
 */
#pragma once

#include <string_view>

#include "platform/find_in_page.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

class HeadlessWindows;

// Records "find.open <label>".
class HeadlessFindInPage final : public FindInPage {
 public:
  HeadlessFindInPage(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  Result<void> open(std::string_view window_label) override;

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
};

}  // namespace mirval::platform::headless
