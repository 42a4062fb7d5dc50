#pragma once

#include <functional>
#include <string>

#include "platform/local_origin.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace mirval::platform::gtk {

// Serves the local origin's custom scheme from the program's handler.
class GtkLocalOrigin final : public LocalOrigin {
 public:
  void on_request(std::function<LocalResponse(const std::string& path)> handler) override;

  // Registers the scheme on `context`, secure and CORS-enabled. Once per context, before any
  // web view of it loads.
  void attach(WebKitWebContext* context);

 private:
  static void serve(WebKitURISchemeRequest* request, void* self) noexcept;
  LocalResponse respond(const std::string& uri, const std::string& path);

  std::function<LocalResponse(const std::string&)> m_handler;
};

}  // namespace mirval::platform::gtk
