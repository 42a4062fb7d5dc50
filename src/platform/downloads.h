#pragma once

#include <functional>
#include <optional>
#include <string>

namespace mirval::platform {

struct DownloadRequest {
  std::string window_label;
  std::string url;
  // The path the engine proposes: the user's Downloads folder and the suggested file name.
  std::string proposed_path;
};

// Answers a download once: a path saves it there, none cancels it. Any thread; the backend moves
// the answer to the UI thread. A download waits until it is answered.
using DownloadDestination = std::function<void(std::optional<std::string> path)>;

// Downloads started by pages in windows built with `handlers.downloads`; the engine shows no
// download UI of its own.
class Downloads {
 public:
  virtual ~Downloads() = default;
  // Once, at start-up. UI thread.
  virtual void on_download(
      std::function<void(const DownloadRequest& request, DownloadDestination answer)> handler) = 0;
};

}  // namespace mirval::platform
