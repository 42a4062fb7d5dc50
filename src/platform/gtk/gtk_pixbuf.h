#pragma once

#include <string>

#include "common/result.h"
#include "platform/gtk/gtk_object.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace mirval::platform::gtk {

// Decodes PNG bytes (window and tray icons).
Result<GObjectPtr<GdkPixbuf>> pixbuf_from_png(const std::string& png);

}  // namespace mirval::platform::gtk
