/*
 * Passes a download to the program's handler when the window takes downloads over, and returns a
 * shared answer slot that the handler's callback fills at most once.
 */
#include "platform/headless/headless_downloads.h"

#include "platform/headless/headless_windows.h"

namespace mirval::platform::headless {

void HeadlessDownloads::on_download(
    std::function<void(const DownloadRequest&, DownloadDestination)> handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

std::optional<HeadlessDownloads::Answer> HeadlessDownloads::start(const DownloadRequest& request) {
  auto flags = m_windows.handlers(request.window_label);
  if (!flags || !flags->downloads) return std::nullopt;
  m_recorder.record("downloads.start " + request.window_label + " " + request.url);
  // Shared with the callback so that an answer given later, from any thread, still reaches the
  // slot the caller holds; the outer optional marks whether an answer has come.
  auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
  auto answer_mutex = std::make_shared<std::mutex>();
  std::function<void(const DownloadRequest&, DownloadDestination)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_handler;
  }
  if (!handler) return answer;
  Recorder* recorder = &m_recorder;
  handler(request, [answer, answer_mutex, recorder](std::optional<std::string> path) {
    std::lock_guard lock(*answer_mutex);
    // Only the first answer counts and is recorded; any later call is dropped.
    if (answer->has_value()) return;
    recorder->record(path ? "downloads.save " + *path : std::string("downloads.cancel"));
    *answer = std::move(path);
  });
  return answer;
}

}  // namespace mirval::platform::headless
