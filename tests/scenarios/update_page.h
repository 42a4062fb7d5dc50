#pragma once

// The update window's page as the screen shows it, for the scenarios that reach it.

#include "scenarios/program_run.h"

namespace mirval::scenarios {

inline constexpr int UPDATE_WIDTH = 460, UPDATE_HEIGHT = 360;
// The two buttons at the page's foot, "Update now" (accent blue) above "Later": their middle
// line, and a point inside them clear of their labels.
inline constexpr int UPDATE_BUTTON_X = 230, UPDATE_BLANK_X = 60, UPDATE_INSTALL_Y = 272,
                     UPDATE_LATER_Y = 320;

// Waits until the update page in `window` shows both its buttons; false when DEADLINE passed
// first. "Later" shows once the page has the update's details; until then "Update now" sits where
// it will be, so a click on either waits for both.
inline bool wait_for_update_buttons(ProgramRun& run, const ShownWindow& window) {
  return wait_until([&] {
    return ProgramRun::is_accent(
               run.pixel(window, UPDATE_WIDTH, UPDATE_HEIGHT, UPDATE_BLANK_X, UPDATE_INSTALL_Y)) &&
           !ProgramRun::is_accent(
               run.pixel(window, UPDATE_WIDTH, UPDATE_HEIGHT, UPDATE_BLANK_X, UPDATE_LATER_Y));
  });
}

}  // namespace mirval::scenarios
