#pragma once

#include <string>

#include "platform/gtk/gtk_object.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace mirval::platform::gtk {

class GtkLocalOrigin;

// The one web context of every app window: its stored data lives under the program's own
// folders, and the local origin's scheme is registered on it before any web view loads.
class GtkWebContext {
 public:
  GtkWebContext(std::string app_id, GtkLocalOrigin& local_origin);

  // UI thread.
  WebKitWebContext* get() const { return m_context.get(); }
  WebKitWebsiteDataManager* data_manager() const { return m_data.get(); }

 private:
  GObjectPtr<WebKitWebsiteDataManager> m_data;
  GObjectPtr<WebKitWebContext> m_context;
};

}  // namespace mirval::platform::gtk
