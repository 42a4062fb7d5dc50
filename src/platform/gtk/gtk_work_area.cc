/*
 * Finds the GDK work area a window should stay within, and fits a window's box into it with room
 * for its frame. opening_work_area tries the monitor under the pointer on X11, then the primary
 * monitor, then the first monitor. work_area_of picks the monitor whose whole geometry holds the
 * box's middle, and falls back to the opening one. fit_in then shrinks and clamps the box, using
 * FRAME_TOP and FRAME_SIDES for the frame.
 */
#include "platform/gtk/gtk_work_area.h"

#include <algorithm>

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace mirval::platform::gtk {
namespace {

// Returns false for a null monitor or an empty work area and leaves `area` untouched, so the
// caller can fall back.
bool area_of(GdkMonitor* monitor, WindowBox& area) {
  if (!monitor) return false;
  GdkRectangle rect;
  gdk_monitor_get_workarea(monitor, &rect);
  if (rect.width <= 0 || rect.height <= 0) return false;
  area = {rect.x, rect.y, rect.width, rect.height};
  return true;
}

// Returns null when the pointer's monitor cannot be known, so the caller falls back to the primary
// monitor.
GdkMonitor* pointer_monitor(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  // Only X11 tells where the pointer is on the screen; Wayland tells it within a surface.
  if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return nullptr;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return gdk_display_get_monitor_at_point(display, x, y);
#else
  (void)display;
  return nullptr;
#endif
}

}  // namespace

bool opening_work_area(GdkDisplay* display, WindowBox& area) {
  if (!display) return false;
  GdkMonitor* monitor = pointer_monitor(display);
  // Some displays report no primary monitor, so the first one is taken instead; with no monitors
  // at all, monitor stays null and area_of returns false.
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return area_of(monitor, area);
}

bool work_area_of(GdkDisplay* display, const WindowBox& box, WindowBox& area) {
  if (!display) return false;
  const int mid_x = box.x + box.width / 2;
  const int mid_y = box.y + box.height / 2;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle whole;
    gdk_monitor_get_geometry(monitor, &whole);
    // The middle is matched against the whole monitor rather than its work area, so a middle over
    // a panel still picks that monitor; each range is half-open.
    if (mid_x >= whole.x && mid_x < whole.x + whole.width && mid_y >= whole.y &&
        mid_y < whole.y + whole.height)
      return area_of(monitor, area);
  }
  return opening_work_area(display, area);
}

WindowBox fit_in(const WindowBox& box, const WindowBox& area) {
  WindowBox out = box;
  // Width is kept at least 1 even when the area is narrower than the frame; an area 1000 wide
  // allows an inner width of at most 984.
  out.width = std::max(1, std::min(box.width, area.width - 2 * FRAME_SIDES));
  out.height = std::max(1, std::min(box.height, area.height - FRAME_TOP - FRAME_SIDES));
  // A window's place is its frame's top left corner (GTK's north-west gravity).
  const int right = area.x + area.width - (out.width + 2 * FRAME_SIDES);
  const int bottom = area.y + area.height - (out.height + FRAME_TOP + FRAME_SIDES);
  // The max keeps clamp's upper bound at or above area.x for a window too wide to fit, so the left
  // edge wins: with area x 0 and width 1000, a box 1200 wide becomes 984, right is 0, and x
  // becomes 0.
  out.x = std::clamp(box.x, area.x, std::max(area.x, right));
  out.y = std::clamp(box.y, area.y, std::max(area.y, bottom));
  return out;
}

}  // namespace mirval::platform::gtk
