#pragma once

#include <string>

#include "platform/gtk/gtk_object.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace mirval::platform::gtk {

class GtkLocalOrigin;

// The one web context of every app window: its stored data lives under the program's own
// folders, the local origin's scheme is registered on it before any web view loads, and its web
// processes load the page bridge's extension from `extensions_dir` (none when empty).
class GtkWebContext {
 public:
  GtkWebContext(std::string app_id, GtkLocalOrigin& local_origin,
                const std::string& extensions_dir);

  // UI thread.
  WebKitWebContext* get() const { return m_context.get(); }
  WebKitWebsiteDataManager* data_manager() const { return m_data.get(); }
  // Whether its web processes run in the engine's sandbox.
  bool sandboxed() const { return m_sandboxed; }

 private:
  GObjectPtr<WebKitWebsiteDataManager> m_data;
  GObjectPtr<WebKitWebContext> m_context;
  bool m_sandboxed = false;
};

// The folder of the page bridge's web process extension for the program at `executable`: where
// the package installs it, else where the build puts it beside the program; empty when neither
// is there.
std::string web_extensions_dir_beside(const std::string& executable);

}  // namespace mirval::platform::gtk
