#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mirval::config {

// The page command contract: every command a page can name, its arguments in reading order, how
// it runs and which capability groups grant it. The router, the permission identifiers and the
// grant checks are all derived from this one table.

enum class ArgKind : std::uint8_t {
  Text,             // a JSON string
  OptionalText,     // a JSON string; missing or null counts as not given
  Boolean,          // true or false
  OptionalBoolean,  // true or false; missing or null counts as not given
  Number,           // any JSON number, read as a double
  Integer,          // a JSON integer that fits a signed 64-bit value
  Unsigned,         // a JSON integer that fits an unsigned 64-bit value
  Any,              // any JSON value, null included, passed on unchanged
};

// Sync runs on the UI thread and answers when it returns; Async runs as a task that answers when
// it ends. Pool answers as Sync does, when its work returns, but does that work on the runtime's
// pool: the commands that only look at files, whose whole activity log, large folder or largest
// file must not hold the UI thread.
enum class Execution : std::uint8_t { Sync, Async, Pool };

// Whether the command also acts on the window the call came from.
enum class CallingWindow : std::uint8_t { No, Yes };

// Capability groups as bits.
enum class Grant : std::uint8_t { None = 0, LocalPages = 1, WebApp = 2, Both = 3 };

constexpr bool grants(Grant set, Grant group) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(group)) != 0;
}

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

constexpr std::size_t MAX_COMMAND_ARGS = 5;

// The commands, sorted by name in byte order; the enumerators follow the same order.
enum class CommandId : std::uint8_t {
  AppAction,
  ApprovalClick,
  ApprovalContext,
  ClearSession,
  ConversationMenu,
  FileOpen,
  FileSaveAs,
  FsActivity,
  FsAuthorizeFolder,
  FsCreate,
  FsDelete,
  FsEdit,
  FsList,
  FsListFolders,
  FsMove,
  FsOpenPath,
  FsRead,
  FsRequestApproval,
  FsRevokeFolder,
  FsSearch,
  FsStat,
  LimitContext,
  LimitDisconnect,
  LimitRetry,
  LimitUpgrade,
  MirAttention,
  MirBadge,
  MirNotify,
  NativeNotify,
  NotifOpenSettings,
  NotifState,
  OpenExternalUrl,
  OpenSiteUrl,
  RestoreToken,
  SetAuthToken,
  SetBusy,
  SocialLogin,
  UpdateContext,
  UpdateDismiss,
  UpdateInstall,
};

constexpr std::size_t COMMAND_COUNT = 40;

struct CommandSpec {
  CommandId id;
  std::string_view name;
  CallingWindow window;
  std::array<ArgSpec, MAX_COMMAND_ARGS> args;
  std::size_t arg_count;
  Execution execution;
  Grant grant;
};

namespace command_table_detail {

// Builds one row; the argument count comes from the list itself.
template <typename... A>
constexpr CommandSpec row(CommandId id, std::string_view name, CallingWindow window,
                          Execution execution, Grant grant, A... args) {
  static_assert(sizeof...(A) <= MAX_COMMAND_ARGS);
  return CommandSpec{id, name, window, {ArgSpec(args)...}, sizeof...(A), execution, grant};
}

constexpr ArgSpec text(std::string_view key) { return {key, ArgKind::Text}; }
constexpr ArgSpec opt_text(std::string_view key) { return {key, ArgKind::OptionalText}; }
constexpr ArgSpec boolean(std::string_view key) { return {key, ArgKind::Boolean}; }
constexpr ArgSpec opt_boolean(std::string_view key) { return {key, ArgKind::OptionalBoolean}; }
constexpr ArgSpec number(std::string_view key) { return {key, ArgKind::Number}; }
constexpr ArgSpec integer(std::string_view key) { return {key, ArgKind::Integer}; }
constexpr ArgSpec unsigned_integer(std::string_view key) { return {key, ArgKind::Unsigned}; }
constexpr ArgSpec any(std::string_view key) { return {key, ArgKind::Any}; }

using enum CommandId;
using enum Execution;
constexpr auto W = CallingWindow::Yes;
constexpr auto NW = CallingWindow::No;

// clang-format off
inline constexpr std::array<CommandSpec, COMMAND_COUNT> COMMANDS = {
  row(AppAction, "app_action", W, Async, Grant::Both, text("action")),
  row(ApprovalClick, "approval_click", NW, Sync, Grant::LocalPages, text("decision")),
  row(ApprovalContext, "approval_context", NW, Sync, Grant::LocalPages),
  row(ClearSession, "clear_session", NW, Sync, Grant::WebApp),
  row(ConversationMenu, "conversation_menu", W, Async, Grant::WebApp,
      text("id"), opt_boolean("pinned"), opt_boolean("shared"), number("x"), number("y")),
  row(FileOpen, "file_open", NW, Async, Grant::WebApp, text("url")),
  row(FileSaveAs, "file_save_as", W, Sync, Grant::WebApp, text("url")),
  row(FsActivity, "fs_activity", NW, Pool, Grant::Both, unsigned_integer("limit")),
  row(FsAuthorizeFolder, "fs_authorize_folder", NW, Sync, Grant::Both, opt_text("hint")),
  row(FsCreate, "fs_create", NW, Sync, Grant::Both, text("path"), text("content")),
  row(FsDelete, "fs_delete", NW, Sync, Grant::Both, text("path"), text("token")),
  row(FsEdit, "fs_edit", NW, Sync, Grant::Both,
      text("path"), text("content"), text("token")),
  row(FsList, "fs_list", NW, Pool, Grant::Both, text("dir")),
  row(FsListFolders, "fs_list_folders", NW, Sync, Grant::Both, opt_boolean("away")),
  row(FsMove, "fs_move", NW, Sync, Grant::Both, text("src"), text("dst"), text("token")),
  row(FsOpenPath, "fs_open_path", NW, Sync, Grant::Both, text("path")),
  row(FsRead, "fs_read", NW, Pool, Grant::Both, text("path")),
  row(FsRequestApproval, "fs_request_approval", NW, Sync, Grant::Both,
      text("action"), text("path"), opt_text("dst"), opt_boolean("remember")),
  row(FsRevokeFolder, "fs_revoke_folder", NW, Sync, Grant::Both,
      opt_text("path"), opt_text("name")),
  row(FsSearch, "fs_search", NW, Pool, Grant::Both, text("dir"), text("query")),
  row(FsStat, "fs_stat", NW, Pool, Grant::Both, text("path")),
  row(LimitContext, "limit_context", NW, Async, Grant::LocalPages),
  row(LimitDisconnect, "limit_disconnect", NW, Async, Grant::LocalPages,
      text("kind"), any("id")),
  row(LimitRetry, "limit_retry", NW, Async, Grant::LocalPages),
  row(LimitUpgrade, "limit_upgrade", NW, Sync, Grant::LocalPages),
  row(MirAttention, "mir_attention", NW, Sync, Grant::WebApp),
  row(MirBadge, "mir_badge", NW, Sync, Grant::WebApp, integer("n")),
  row(MirNotify, "mir_notify", NW, Sync, Grant::WebApp,
      opt_text("id"), text("title"), text("body"), opt_text("url"), opt_text("uid")),
  row(NativeNotify, "native_notify", NW, Sync, Grant::None, text("title"), text("body")),
  row(NotifOpenSettings, "notif_open_settings", NW, Sync, Grant::WebApp),
  row(NotifState, "notif_state", NW, Sync, Grant::WebApp),
  row(OpenExternalUrl, "open_external_url", NW, Sync, Grant::WebApp, text("url")),
  row(OpenSiteUrl, "open_site_url", NW, Sync, Grant::LocalPages, text("url")),
  row(RestoreToken, "restore_token", W, Sync, Grant::WebApp),
  row(SetAuthToken, "set_auth_token", NW, Sync, Grant::WebApp, text("token")),
  row(SetBusy, "set_busy", NW, Sync, Grant::WebApp, boolean("busy")),
  row(SocialLogin, "social_login", NW, Async, Grant::WebApp, text("provider")),
  row(UpdateContext, "update_context", NW, Sync, Grant::LocalPages),
  row(UpdateDismiss, "update_dismiss", NW, Sync, Grant::LocalPages),
  row(UpdateInstall, "update_install", NW, Sync, Grant::LocalPages),
};
// clang-format on

constexpr bool table_is_consistent() {
  for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
    if (static_cast<std::size_t>(COMMANDS[i].id) != i) return false;
    // Sorted and unique, so a lookup can bisect.
    if (i > 0 && !(COMMANDS[i - 1].name < COMMANDS[i].name)) return false;
    // Argument keys are single lower-case words: they coincide with their camelCase form.
    for (std::size_t a = 0; a < COMMANDS[i].arg_count; ++a) {
      for (char c : COMMANDS[i].args[a].key) {
        if (c < 'a' || c > 'z') return false;
      }
      // Unique within the row, so that a key names one value.
      for (std::size_t b = 0; b < a; ++b) {
        if (COMMANDS[i].args[b].key == COMMANDS[i].args[a].key) return false;
      }
    }
  }
  return true;
}
static_assert(table_is_consistent());

}  // namespace command_table_detail

using command_table_detail::COMMANDS;

// The row of a command name, compared byte for byte; none for any other name.
const CommandSpec* find_command(std::string_view name);

constexpr const CommandSpec& command_spec(CommandId id) {
  return COMMANDS[static_cast<std::size_t>(id)];
}

// The position of `key` among the command's arguments; none when it reads no such key.
constexpr std::optional<std::size_t> arg_index(const CommandSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.arg_count; ++i) {
    if (spec.args[i].key == key) return i;
  }
  return std::nullopt;
}

}  // namespace mirval::config
