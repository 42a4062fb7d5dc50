#include "platform/gtk/gtk_web_context.h"

#include "common/file_io.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_local_origin.h"

namespace mirval::platform::gtk {

GtkWebContext::GtkWebContext(std::string app_id, GtkLocalOrigin& local_origin) {
  // The web views' storage sits in the program's local folder, as WebView2 keeps its own data
  // folder beside the program's files.
  const std::string data_dir = join_path(join_path(g_get_user_data_dir(), app_id), "webview");
  const std::string cache_dir = join_path(join_path(g_get_user_cache_dir(), app_id), "webview");
  m_data = adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  m_context = adopt(webkit_web_context_new_with_website_data_manager(m_data.get()));
  webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  local_origin.attach(m_context.get());
}

}  // namespace mirval::platform::gtk
