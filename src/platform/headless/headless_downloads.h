#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/downloads.h"
#include "platform/headless/recorder.h"

namespace mirval::platform::headless {

class HeadlessWindows;

class HeadlessDownloads final : public Downloads {
 public:
  HeadlessDownloads(Recorder& recorder, HeadlessWindows& windows)
      : m_recorder(recorder), m_windows(windows) {}
  void on_download(std::function<void(const DownloadRequest&, DownloadDestination)> h) override;

  // The answer slot: empty until the program answers, then the chosen path or none (cancelled).
  using Answer = std::shared_ptr<std::optional<std::optional<std::string>>>;
  // None when the window does not take downloads over (the engine saves to the proposed path).
  std::optional<Answer> start(const DownloadRequest& request);

 private:
  Recorder& m_recorder;
  HeadlessWindows& m_windows;
  std::mutex m_mutex;
  std::function<void(const DownloadRequest&, DownloadDestination)> m_handler;
};

}  // namespace mirval::platform::headless
