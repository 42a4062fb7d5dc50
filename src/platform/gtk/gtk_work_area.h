#pragma once

typedef struct _GdkDisplay GdkDisplay;

namespace mirval::platform::gtk {

// A window's place (its frame's top left corner) and inner size, in the desktop's coordinates.
struct WindowBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Room kept for the title bar and borders a window manager draws around the inner size.
constexpr int FRAME_TOP = 40;
constexpr int FRAME_SIDES = 8;

// The work area (GDK's: the monitor less the desktop's panels) of the monitor a window opens
// on: the one under the pointer where the display tells (X11), else the primary one. False
// when the display has no monitor.
bool opening_work_area(GdkDisplay* display, WindowBox& area);
// The work area of the monitor that holds the middle of `box`, or the opening one when none does.
bool work_area_of(GdkDisplay* display, const WindowBox& box, WindowBox& area);

// `box` made smaller to fit `area` with its frame, and moved inside it: the title bar and its
// close button stay on the screen, and the bottom above the panel.
WindowBox fit_in(const WindowBox& box, const WindowBox& area);

}  // namespace mirval::platform::gtk
