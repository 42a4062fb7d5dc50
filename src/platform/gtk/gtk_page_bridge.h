#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/page_bridge.h"

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace mirval::platform::gtk {

class GtkEventLoop;
class PendingReply;

// Receives the shim's messages and settles their promises. They come by one of two roads: the
// web process extension's user messages, or, where the extension is not loaded, the engine's
// script messages. Both end in the same checks and the same replies.
class GtkPageBridge final : public PageBridge {
 public:
  // The name of the script message handler every app window registers.
  static constexpr const char* HANDLER_NAME = "mirvalBridge";
  // The function the web process extension gives each main frame's page world, and the name of
  // the user messages it sends.
  static constexpr const char* EXTENSION_FUNCTION = "mirvalBridgeSend";
  static constexpr const char* USER_MESSAGE = "mirval-bridge";

  explicit GtkPageBridge(GtkEventLoop& loop) : m_loop(loop) {}

  void on_call(std::function<void(const BridgeCall& call, BridgeReply reply)> handler) override;

  // The script that installs the shim holding `token`. The shim file is data: the token and
  // the names enter it only as JSON string literals.
  static std::string shim_script(const std::string& token);

  // What a web view knows of the document a message came from. `token` is the window's,
  // `committed_url` the URL of its committed document and `committed_origin` that URL's
  // `location_origin`.
  struct Sender {
    const std::string& window_label;
    const std::string& committed_url;
    const std::string& committed_origin;
    const std::string& token;
  };

  // One script message of a web view. UI thread.
  void receive(const Sender& sender, JSCValue* message, WebKitScriptMessageReply* reply);
  // One user message of a web view; false for one of another name, which is not the bridge's
  // to answer. UI thread.
  bool receive(const Sender& sender, WebKitUserMessage* message);

 private:
  void receive(const Sender& sender, const char* text, std::size_t size,
               std::shared_ptr<PendingReply> pending);
  void deliver(const Sender& sender, std::string_view text, bool has_text,
               const std::shared_ptr<PendingReply>& pending);
  std::shared_ptr<PendingReply> hold(PendingReply* reply);

  GtkEventLoop& m_loop;
  std::function<void(const BridgeCall&, BridgeReply)> m_handler;
};

// "scheme://host[:port]" as a document's location gives it (`protocol` + "//" + `host`), or
// empty for a text that is not a URL.
std::string location_origin(const std::string& url);

}  // namespace mirval::platform::gtk
