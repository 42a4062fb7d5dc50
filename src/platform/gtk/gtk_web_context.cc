#include "platform/gtk/gtk_web_context.h"

#include <cstdio>

#include "common/failure.h"
#include "common/file_io.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_local_origin.h"
#include "platform/gtk/gtk_page_bridge.h"
#include "platform/gtk/gtk_sandbox.h"

namespace mirval::platform::gtk {

GtkWebContext::GtkWebContext(std::string app_id, GtkLocalOrigin& local_origin,
                             const std::string& extensions_dir) {
  // The web views' storage sits in the program's local folder, as WebView2 keeps its own data
  // folder beside the program's files.
  const std::string data_dir = join_path(join_path(g_get_user_data_dir(), app_id), "webview");
  const std::string cache_dir = join_path(join_path(g_get_user_cache_dir(), app_id), "webview");
  // The engine makes the folders it misses under the umask; made here first, they are the
  // user's alone (the cache holds the service's replies).
  for (const auto* dir : {&data_dir, &cache_dir})
    ignore_failure(create_private_dirs(*dir), "the web view's folder was not made private");
  m_data = adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  m_context = adopt(webkit_web_context_new_with_website_data_manager(m_data.get()));
  webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  // Content reaches the engine from the service's pages and whatever they frame: its web
  // processes get their own namespaces and a seccomp filter, and see the engine's own files,
  // the data folders above and the extension's folder, nothing else of the user's. Set before
  // the first web view, as the engine reads it when it starts its first web process.
  std::string why;
  m_sandboxed = web_sandbox_can_start(why);
  if (m_sandboxed) {
    webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
  } else {
    std::fprintf(stderr,
                 "MIRVAL: the web pages run without the sandbox, with the user's full rights: %s\n",
                 why.c_str());
    std::fflush(stderr);
  }
  local_origin.attach(m_context.get());
  if (!extensions_dir.empty()) {
    // Set before the first web view, so every web process gets both; the names never change, so
    // no process needs data of its own.
    webkit_web_context_set_web_extensions_directory(m_context.get(), extensions_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        m_context.get(),
        g_variant_new("(ss)", GtkPageBridge::EXTENSION_FUNCTION, GtkPageBridge::USER_MESSAGE));
  }
}

std::string web_extensions_dir_beside(const std::string& executable) {
  GCharPtr program_dir(g_path_get_dirname(executable.c_str()));
  for (const char* relative : {MIRVAL_INSTALLED_WEB_EXTENSIONS, MIRVAL_BUILT_WEB_EXTENSIONS}) {
    // Canonical, since the engine's sandbox mounts the folder at the path it is given.
    auto dir = canonical_path(join_path(program_dir.get(), relative));
    if (dir && g_file_test(dir->c_str(), G_FILE_TEST_IS_DIR)) return *dir;
  }
  return {};
}

}  // namespace mirval::platform::gtk
