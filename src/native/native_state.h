#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/locked.h"
#include "native/native_hooks.h"
#include "native/service_files.h"

namespace mirval::native {

// The zoom factors the zoom actions step through; index 5 (1.0) is the default.
inline constexpr std::array<double, 13> ZOOM_STEPS = {0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                      1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
inline constexpr std::size_t DEFAULT_ZOOM_STEP = 5;

// What the conversation menu on screen acts on.
struct ConversationMenuContext {
  // The conversation_menu call that made the menu; the menu's item ids carry it, so a choice
  // is taken only by the context of its own menu.
  std::uint64_t menu = 0;
  // The window whose page asked for the menu; choices act on this window.
  std::string window_label;
  std::string conversation_id;
  // The conversation's files, at most 30, in the service's order.
  std::vector<FileLink> file_links;

  bool operator==(const ConversationMenuContext&) const = default;
};

// The desktop-integration state. Each field has its own lock, held only while the field is read
// or replaced.
struct NativeState {
  // The context of the conversation menu shown last; set on the UI thread as the menu pops up.
  Locked<std::optional<ConversationMenuContext>> conversation_context;
  // Counts conversation_menu calls: a call whose files arrive after a newer call has started
  // shows no menu.
  std::atomic<std::uint64_t> conversation_calls{0};
  // Numbers of extra window labels; the first extra window gets 2.
  std::atomic<std::uint32_t> window_seq{1};
  // Installed once at start-up by the parts that carry the steps out.
  Locked<NativeHooks> hooks;
  // Whether the tray tooltip and the unread badge were refused the last time they were set.
  FailureStreak tooltip_failures;
  FailureStreak badge_failures;
};

}  // namespace mirval::native
