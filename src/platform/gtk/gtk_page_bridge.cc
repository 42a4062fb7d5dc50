#include "platform/gtk/gtk_page_bridge.h"

#include <memory>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/url.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::embedded {
extern const unsigned char bridge_shim_js[];
extern const std::size_t bridge_shim_js_size;
}  // namespace mirval::embedded

namespace mirval::platform::gtk {
namespace {

// One page promise waiting for its answer. Touched on the UI thread only; an answer never given
// rejects the promise when the last holder lets go.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_reply(webkit_script_message_reply_ref(reply)), m_context(retain(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!m_answered) settle(false, dump_json(json("no reply")));
    webkit_script_message_reply_unref(m_reply);
  }

  void settle(bool resolved, const std::string& json_text) {
    if (m_answered) return;
    m_answered = true;
    // The reply is an envelope so that a rejection carries the program's JSON value as it is.
    // It travels as text, which the shim parses: a value made here would reach the page through
    // the engine's transport without the order of its members.
    // Built in one allocation: a reply may be as large as the whole activity log.
    const std::string_view head = resolved ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    std::string envelope;
    envelope.reserve(head.size() + json_text.size() + 1);
    envelope.append(head).append(json_text).push_back('}');
    auto value = adopt(jsc_value_new_string(m_context.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(m_reply, value.get());
  }

 private:
  WebKitScriptMessageReply* m_reply;
  GObjectPtr<JSCContext> m_context;
  bool m_answered = false;
};

// The shim's message: token, origin and arguments each ended by a line feed, then the command.
struct ShimMessage {
  std::string_view token;
  std::string_view origin;
  std::string_view arguments;
  std::string_view command;
};

std::optional<ShimMessage> split_message(std::string_view text) {
  ShimMessage out;
  for (std::string_view* field : {&out.token, &out.origin, &out.arguments}) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    *field = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  out.command = text;
  return out;
}

// Compares without an early exit, so the time taken tells nothing about the token.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string location_origin(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return {};
  return parsed->protocol() + "//" + parsed->host();
}

void GtkPageBridge::on_call(std::function<void(const BridgeCall&, BridgeReply)> handler) {
  m_handler = std::move(handler);
}

std::string GtkPageBridge::shim_script(const std::string& token) {
  std::string shim(reinterpret_cast<const char*>(embedded::bridge_shim_js),
                   embedded::bridge_shim_js_size);
  while (!shim.empty() && (shim.back() == '\n' || shim.back() == ' ')) shim.pop_back();
  return shim + "(" + js_string(token) + "," + js_string(HANDLER_NAME) + ");";
}

void GtkPageBridge::receive(const std::string& window_label, const std::string& committed_url,
                            const std::string& committed_origin, const std::string& token,
                            JSCValue* message, WebKitScriptMessageReply* reply) {
  // Destroyed on the UI thread whichever thread drops the last copy of the answer.
  GtkEventLoop& loop = m_loop;
  std::shared_ptr<PendingReply> pending(new PendingReply(reply, jsc_value_get_context(message)),
                                        [&loop](PendingReply* p) {
                                          if (loop.is_ui_thread())
                                            delete p;
                                          else
                                            loop.post([p] { delete p; });
                                        });

  std::optional<ShimMessage> parts;
  GCharPtr text;
  if (jsc_value_is_string(message)) {
    text.reset(jsc_value_to_string(message));
    if (text) parts = split_message(text.get());
  }
  if (!parts) {
    pending->settle(false, dump_json(json("invalid bridge message")));
    return;
  }

  BridgeCall call;
  call.window_label = window_label;
  call.page_url = committed_url;
  call.command = std::string(parts->command);
  call.arguments_json = std::string(parts->arguments);
  // Only the shim knows the token; the origin it stamped must be that of the committed
  // document, so neither a frame nor a document on its way out speaks for the page.
  call.top_frame = same_token(parts->token, token) && !parts->origin.empty() &&
                   parts->origin == committed_origin;

  if (!m_handler) {
    pending->settle(false, dump_json(json("no command handler")));
    return;
  }
  m_handler(call, [pending, &loop](bool resolved, std::string json_text) {
    // A synchronous command answers here, inside the message's own handler; an answer from
    // another thread moves to the UI thread first.
    if (loop.is_ui_thread()) {
      pending->settle(resolved, json_text);
      return;
    }
    loop.post(
        [pending, resolved, text = std::move(json_text)] { pending->settle(resolved, text); });
  });
}

}  // namespace mirval::platform::gtk
