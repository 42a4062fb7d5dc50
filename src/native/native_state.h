#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/locked.h"

namespace mirval::native {

// The zoom factors the zoom actions step through.
inline constexpr std::array<double, 13> ZOOM_STEPS = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                      1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The desktop-integration state.
struct NativeState {
  // Label of the window whose app menu or edit menu opened last.
  Locked<std::string> menu_window{std::string("main")};
  // The link under the pointer when the page's edit menu opened.
  Locked<std::optional<std::string>> context_link;
  Locked<double> zoom_factor{1.0};
  // The conversation menu shown last.
  Locked<std::optional<json>> conversation_context;
  // Numbers of extra window labels; the first extra window gets 2.
  std::atomic<std::uint32_t> window_seq{1};

  explicit NativeState(double zoom) : zoom_factor(zoom) {}
};

}  // namespace mirval::native
