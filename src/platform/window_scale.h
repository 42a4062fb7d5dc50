#pragma once

#include <optional>
#include <string_view>

namespace mirval::platform {

// How page pixels map to the positions Menus::popup takes. UI thread.
class WindowScale {
 public:
  virtual ~WindowScale() = default;
  // Units of Menus::popup's window coordinates per CSS pixel of the window's page at zoom 1:
  // the monitor's scale where popups are placed in device pixels, 1 where they are placed in
  // the desktop's logical pixels (GTK). None when the window is gone or it cannot be read.
  virtual std::optional<double> popup_scale(std::string_view window_label) = 0;
};

}  // namespace mirval::platform
