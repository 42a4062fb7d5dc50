#include "platform/gtk/gtk_page_bridge.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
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

// An answer as the shim reads it: an envelope, so that a rejection carries the program's JSON
// value as it is. It travels as text, which the shim parses: a value made here would reach the
// page through the engine's transport without the order of its members. Made on the thread that
// answered: a reply may be as large as the whole activity log, and its copy and its UTF-8 check
// are no work for the UI thread.
struct Envelope {
  GCharPtr text;
  std::size_t size = 0;  // without the final NUL
};

Envelope make_envelope(bool resolved, std::string_view json_text) {
  const std::string_view head = resolved ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
  Envelope out;
  out.size = head.size() + json_text.size() + 1;
  // Built in one allocation.
  out.text.reset(static_cast<char*>(g_malloc(out.size + 1)));
  char* end = std::copy(head.begin(), head.end(), out.text.get());
  end = std::copy(json_text.begin(), json_text.end(), end);
  end[0] = '}';
  end[1] = '\0';
  // A message's text must be UTF-8, which the program's JSON always is. Checked once here and
  // handed over as trusted.
  if (!g_utf8_validate(out.text.get(), static_cast<gssize>(out.size), nullptr)) {
    out.text.reset(g_utf8_make_valid(out.text.get(), static_cast<gssize>(out.size)));
    out.size = std::strlen(out.text.get());
  }
  return out;
}

}  // namespace

// One page promise waiting for its answer, by whichever road its message came. Touched on the UI
// thread only; an answer never given rejects the promise when the last holder lets go.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_script_reply(webkit_script_message_reply_ref(reply)), m_context(retain(context)) {}
  explicit PendingReply(WebKitUserMessage* message) : m_user_message(retain(message)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!m_answered) settle(make_envelope(false, dump_json(json("no reply"))));
    if (m_script_reply) webkit_script_message_reply_unref(m_script_reply);
  }

  void settle(bool resolved, const std::string& json_text) {
    settle(make_envelope(resolved, json_text));
  }
  void settle(Envelope envelope) {
    if (m_answered) return;
    m_answered = true;
    if (m_user_message) {
      char* data = envelope.text.release();
      GVariant* text = g_variant_new_from_data(G_VARIANT_TYPE_STRING, data, envelope.size + 1,
                                               TRUE, g_free, data);
      webkit_user_message_send_reply(
          m_user_message.get(),
          webkit_user_message_new(webkit_user_message_get_name(m_user_message.get()), text));
      return;
    }
    auto value = adopt(jsc_value_new_string(m_context.get(), envelope.text.get()));
    webkit_script_message_reply_return_value(m_script_reply, value.get());
  }

 private:
  WebKitScriptMessageReply* m_script_reply = nullptr;
  GObjectPtr<JSCContext> m_context;
  GObjectPtr<WebKitUserMessage> m_user_message;
  bool m_answered = false;
};

namespace {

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
  return shim + "(" + js_string(token) + "," + js_string(EXTENSION_FUNCTION) + "," +
         js_string(HANDLER_NAME) + ");";
}

std::shared_ptr<PendingReply> GtkPageBridge::hold(PendingReply* reply) {
  // Destroyed on the UI thread whichever thread drops the last copy of the answer.
  GtkEventLoop& loop = m_loop;
  return std::shared_ptr<PendingReply>(reply, [&loop](PendingReply* p) {
    if (loop.is_ui_thread())
      delete p;
    else
      loop.post([p] { delete p; });
  });
}

void GtkPageBridge::receive(const Sender& sender, JSCValue* message,
                            WebKitScriptMessageReply* reply) {
  auto pending = hold(new PendingReply(reply, jsc_value_get_context(message)));
  GCharPtr text;
  if (jsc_value_is_string(message)) text.reset(jsc_value_to_string(message));
  receive(sender, text.get(), text ? std::strlen(text.get()) : 0, std::move(pending));
}

bool GtkPageBridge::receive(const Sender& sender, WebKitUserMessage* message) {
  if (std::string_view(webkit_user_message_get_name(message)) != USER_MESSAGE) return false;
  auto pending = hold(new PendingReply(message));
  GVariant* parameters = webkit_user_message_get_parameters(message);
  gsize size = 0;
  const char* text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(parameters, &size)
                         : nullptr;
  receive(sender, text, size, std::move(pending));
  return true;
}

void GtkPageBridge::receive(const Sender& sender, const char* text, std::size_t size,
                            std::shared_ptr<PendingReply> pending) {
  // Refused before any copy is made of it.
  if (size > MAX_BRIDGE_MESSAGE_BYTES) {
    pending->settle(false, dump_json(json("bridge message too large")));
    return;
  }
  // The call's copies of a large message may not fit; the page hears so, the program goes on.
  try {
    deliver(sender, std::string_view(text ? text : "", size), text != nullptr, pending);
  } catch (const std::bad_alloc&) {
    pending->settle(false, dump_json(json("out of memory")));
  }
}

void GtkPageBridge::deliver(const Sender& sender, std::string_view text, bool has_text,
                            const std::shared_ptr<PendingReply>& pending) {
  std::optional<ShimMessage> parts;
  if (has_text) parts = split_message(text);
  if (!parts) {
    pending->settle(false, dump_json(json("invalid bridge message")));
    return;
  }

  BridgeCall call;
  call.window_label = sender.window_label;
  call.page_url = sender.committed_url;
  call.command = std::string(parts->command);
  call.arguments_json = std::string(parts->arguments);
  // Only the shim knows the token; the origin it stamped must be that of the committed
  // document, so neither a frame nor a document on its way out speaks for the page.
  call.top_frame = same_token(parts->token, sender.token) && !parts->origin.empty() &&
                   parts->origin == sender.committed_origin;

  if (!m_handler) {
    pending->settle(false, dump_json(json("no command handler")));
    return;
  }
  GtkEventLoop& loop = m_loop;
  m_handler(call, [pending, &loop](bool resolved, std::string json_text) {
    auto envelope = std::make_shared<Envelope>(make_envelope(resolved, json_text));
    // A synchronous command answers here, inside the message's own handler; an answer from
    // another thread moves to the UI thread first, ready to send.
    if (loop.is_ui_thread()) {
      pending->settle(std::move(*envelope));
      return;
    }
    loop.post([pending, envelope] { pending->settle(std::move(*envelope)); });
  });
}

}  // namespace mirval::platform::gtk
