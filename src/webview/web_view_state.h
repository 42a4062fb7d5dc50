#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/clock.h"

#include "common/locked.h"

namespace mirval {
class Url;
}

namespace mirval::webview {

// How a window's page has fared: when its web process ended lately, and whether it answers.
struct PageHealth {
  std::deque<Clock::Duration> ends;  // within the last minute
  bool responsive = true;
  // Counts the times it stopped answering, so a wait that began for an earlier stop ends.
  std::uint64_t stops = 0;
};

// The windows' state, registered once by setup. Each field has its own lock, held only while
// the field is read or replaced.
struct WebViewState {
  // Label of the window whose app menu or edit menu opened last.
  Locked<std::string> menu_window{std::string("main")};
  // The link under the pointer when the page's edit menu opened.
  Locked<std::optional<std::string>> context_link;
  // The zoom the zoom actions set, as stored; an app window built later starts at it.
  Locked<double> zoom_factor{1.0};
  // The Save As dialog's answer for the service file `url`: a path to download it to, or none
  // when the user cancelled. Raised on the UI thread; set at start-up, before any window opens.
  // Unset, nothing is downloaded.
  std::function<void(const Url& url, std::optional<std::string> path)> on_save_link_chosen;
  // The main window was minimised where it would have hidden, for want of a tray icon; it goes
  // into the tray once one shows, unless the person brought it back since.
  std::atomic<bool> main_parked{false};
  // Per window label.
  Locked<std::map<std::string, PageHealth>> page_health;

  explicit WebViewState(double zoom) : zoom_factor(zoom) {}
};

}  // namespace mirval::webview
