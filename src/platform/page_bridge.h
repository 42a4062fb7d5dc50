#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace mirval::platform {

// The longest message a page may send, in bytes: far above what any command takes (the whole
// text of a file that fs_edit may write, escaped as JSON), and small enough that taking it in
// cannot use up the program's memory. A longer one is refused unread.
inline constexpr std::size_t MAX_BRIDGE_MESSAGE_BYTES = std::size_t{64} << 20;

// One command call from a page, as the web view delivered it.
struct BridgeCall {
  std::string window_label;
  // The URL of the document committed in the calling web view (not a load only started).
  std::string page_url;
  // Calls from sub-frames are delivered with this false so the program can refuse them.
  bool top_frame = true;
  std::string command;
  std::string arguments_json;
};

// Settles the page's promise once: resolved with a JSON value, or rejected with one. Any thread;
// the backend moves the answer to the UI thread.
using BridgeReply = std::function<void(bool resolved, std::string json_text)>;

// The page side of the command contract: the shim injected into the top frame of every app
// window posts {command, arguments} and awaits the reply.
class PageBridge {
 public:
  virtual ~PageBridge() = default;
  // Once, at start-up. UI thread.
  virtual void on_call(std::function<void(const BridgeCall& call, BridgeReply reply)> handler) = 0;
};

}  // namespace mirval::platform
