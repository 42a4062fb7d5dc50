#pragma once

#include <functional>
#include <string>

#include "platform/page_bridge.h"

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace mirval::platform::gtk {

class GtkEventLoop;

// Receives the shim's script messages and settles their promises.
class GtkPageBridge final : public PageBridge {
 public:
  // The name of the script message handler every app window registers.
  static constexpr const char* HANDLER_NAME = "mirvalBridge";

  explicit GtkPageBridge(GtkEventLoop& loop) : m_loop(loop) {}

  void on_call(std::function<void(const BridgeCall& call, BridgeReply reply)> handler) override;

  // The script that installs the shim holding `token`. The shim file is data: the token and
  // the handler name enter it only as JSON string literals.
  static std::string shim_script(const std::string& token);

  // One message of a web view. UI thread. `token` is the window's, `committed_url` the URL of
  // its committed document and `committed_origin` that URL's `location_origin`.
  void receive(const std::string& window_label, const std::string& committed_url,
               const std::string& committed_origin, const std::string& token, JSCValue* message,
               WebKitScriptMessageReply* reply);

 private:
  GtkEventLoop& m_loop;
  std::function<void(const BridgeCall&, BridgeReply)> m_handler;
};

// "scheme://host[:port]" as a document's location gives it (`protocol` + "//" + `host`), or
// empty for a text that is not a URL.
std::string location_origin(const std::string& url);

}  // namespace mirval::platform::gtk
