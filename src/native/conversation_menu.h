#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "native/native_state.h"
#include "platform/dialogs.h"
#include "platform/menus.h"

namespace mirval {
class App;
struct UiStrings;
}  // namespace mirval

namespace mirval::native {

// At most this many files of a conversation are offered.
inline constexpr std::size_t MAX_FILE_LINKS = 30;

// 1 to 64 bytes, each one of A-Z, a-z, 0-9, "-" and "_". Any thread.
bool is_valid_conversation_id(std::string_view id);

// The id of a conversation-menu item: "cm.", the menu's number, "." and the word.
std::string cm_item_id(std::uint64_t menu, std::string_view word);
// An enabled item with that id and `label`, no accelerator.
platform::MenuEntry cm_item(std::uint64_t menu, std::string_view word, std::string_view label);

// The conversation menu numbered `menu`: Share or Stop sharing, Pin or Unpin, Rename, Move to
// project, the Files submenu (one item per link, "file.<position>", or the disabled "none"),
// Find in chat, Archive and Delete. Any thread.
platform::Menu conversation_menu_model(const UiStrings& strings, std::uint64_t menu, bool pinned,
                                       bool shared, const std::vector<FileLink>& links);

// The first 30 qualifying links of the `files` array of the files reply; empty for no reply or
// a reply without such an array. Any thread.
std::vector<FileLink> read_file_links(std::string_view web_host, const std::optional<json>& reply);

// A page position in CSS pixels as a popup position: `css` × `scale` × `zoom`, rounded half
// away from zero and clamped to the 32-bit range; 0 for a value that is not a number.
std::int32_t popup_coordinate(double css, double scale, double zoom);

// The position number after "file." of a Files item: decimal digits with one optional leading
// "+", within 64 bits; none for anything else.
std::optional<std::uint64_t> parse_file_position(std::string_view rest);

// True when a share reply's `url` is a text that begins with the web-app origin followed by
// "/share/" (byte for byte).
bool is_share_url(std::string_view web_origin, const json& url);

// "Cancelar" for the UI languages "pt", "br" and "es", "Cancel" otherwise.
std::string_view cancel_label(std::string_view ui_language);

// The confirmation asked before a conversation is deleted: a warning titled "MIRVAL" with a
// Delete button first and a Cancel button.
platform::MessageSpec delete_confirmation(const UiStrings& strings, std::string_view ui_language,
                                          std::string parent_label);

// The page command: checks the id, fetches the conversation's files and hands the menu to the
// UI thread at the click position; null once handed over. A call whose files arrive after a
// newer call has started shows nothing. Blocks; run on the pool.
Result<json> show_conversation_menu(App& app, const std::string& window, const std::string& id,
                                    bool pinned, bool shared, double x, double y);

// Builds the menu of `context` and pops it up in its window; nothing when the window is gone
// or a newer conversation_menu call has started. UI thread.
void build_conversation_menu(App& app, ConversationMenuContext context, bool pinned, bool shared,
                             double x, double y);

// A choice in a conversation menu: the item id after "cm.". Taken only while the context of
// that item's menu is the current one. UI thread.
void on_conversation_menu_choice(App& app, std::string_view choice);

// The conversation actions against the service: each sends its request and, after a 2xx
// reply, tells the context's window with a "conv-changed" event. Blocks; run on the pool.
void pin_task(App& app, const ConversationMenuContext& context, bool pinned);
void archive_task(App& app, const ConversationMenuContext& context);
void share_task(App& app, const ConversationMenuContext& context);
void unshare_task(App& app, const ConversationMenuContext& context);
void delete_conversation_task(App& app, const ConversationMenuContext& context);

}  // namespace mirval::native
