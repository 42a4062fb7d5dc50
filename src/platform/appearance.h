#pragma once

#include "platform/windows.h"

namespace mirval::platform {

// The desktop's light or dark preference and the program-wide look of its native menus.
class Appearance {
 public:
  virtual ~Appearance() = default;
  // Any thread. True when the desktop asks applications for a dark look; false when unknown.
  virtual bool system_prefers_dark() = 0;
  // UI thread. The look of the program's menus and pop-ups: Light and Dark force it, System
  // follows the desktop.
  virtual void set_app_theme(WindowTheme theme) = 0;
  // UI thread. The desktop's text scaling factor (GNOME's "Large Text" is 1.25); 1 when unknown.
  virtual double text_scale() = 0;
};

}  // namespace mirval::platform
